// Pictures the canvas draws itself: placeholders of running and failed
// generations, and the cover of a video whose frame could not be read. Each is
// an SVG document handed to the engine as a data URL.

export interface PictureTexts {
  fallbackLabel: string
  status: string
}

const fontFamily = 'Arial, sans-serif'
const placeholderSide = 640
const coverWidth = 640
const coverHeight = 360
const fallbackVideoName = 'video'

interface Frame {
  width: number
  height: number
  from: string
  to: string
  border: string
  dashed: boolean
}

interface Line {
  text: string
  y: number
  size: number
  fill: string
  weight?: number
}

export function escapeSvgText(text: string): string {
  return text
    .replace(/&/g, '&amp;')
    .replace(/</g, '&lt;')
    .replace(/>/g, '&gt;')
    .replace(/"/g, '&quot;')
    .replace(/'/g, '&#39;')
}

export function svgDataUrl(svg: string): string {
  return `data:image/svg+xml;charset=utf-8,${encodeURIComponent(svg)}`
}

// A rounded card with a diagonal gradient and a border inset by 18.
function card({ width, height, from, to, border, dashed }: Frame, body: string): string {
  const dash = dashed ? ' stroke-dasharray="8 4"' : ''
  return (
    `<svg xmlns="http://www.w3.org/2000/svg" width="${width}" height="${height}" viewBox="0 0 ${width} ${height}">` +
    `<defs><linearGradient id="bg" x1="0" y1="0" x2="1" y2="1">` +
    `<stop offset="0" stop-color="${from}"/><stop offset="1" stop-color="${to}"/></linearGradient></defs>` +
    `<rect width="${width}" height="${height}" rx="20" fill="url(#bg)"/>` +
    `<rect x="18" y="18" width="${width - 36}" height="${height - 36}" rx="14" fill="none" stroke="${border}" stroke-width="2"${dash}/>` +
    body +
    `</svg>`
  )
}

function centredText(width: number, { text, y, size, fill, weight }: Line): string {
  const bold = weight === undefined ? '' : ` font-weight="${weight}"`
  return (
    `<text x="${width / 2}" y="${y}" text-anchor="middle" font-family="${fontFamily}" font-size="${size}"${bold} fill="${fill}">` +
    `${escapeSvgText(text)}</text>`
  )
}

interface PlaceholderLook {
  from: string
  to: string
  border: string
  labelFill: string
  status: Omit<Line, 'text'>
  dot: string
}

const generatingLook: PlaceholderLook = {
  from: '#0f172a',
  to: '#1e293b',
  border: '#334155',
  labelFill: '#e2e8f0',
  status: { y: 340, size: 20, fill: '#94a3b8' },
  dot: '<circle cx="320" cy="400" r="6" fill="#818cf8" opacity="0.8"/>',
}

const failedLook: PlaceholderLook = {
  from: '#1a0a0a',
  to: '#1e1215',
  border: '#7f1d1d',
  labelFill: '#fca5a5',
  status: { y: 352, size: 36, weight: 600, fill: '#ef4444' },
  dot: '',
}

function placeholderImage(label: string, texts: PictureTexts, look: PlaceholderLook): string {
  const frame = { width: placeholderSide, height: placeholderSide, from: look.from, to: look.to, border: look.border, dashed: true }
  const caption = { text: label.trim() || texts.fallbackLabel, y: 290, size: 28, fill: look.labelFill }
  const body = centredText(placeholderSide, caption) + centredText(placeholderSide, { ...look.status, text: texts.status }) + look.dot
  return svgDataUrl(card(frame, body))
}

export function generatingPlaceholderImage(label: string, texts: PictureTexts): string {
  return placeholderImage(label, texts, generatingLook)
}

export function failedPlaceholderImage(label: string, texts: PictureTexts): string {
  return placeholderImage(label, texts, failedLook)
}

// The play circle is darker and solid for a document being loaded, translucent
// with a light outline for a file being imported.
const playCircle = {
  document: { fill: '#111827', stroke: '#94a3b8' },
  import: { fill: 'rgba(17,24,39,0.82)', stroke: '#e2e8f0' },
}

export function videoFallbackCover(fileName: string, variant: 'document' | 'import'): string {
  const frame = { width: coverWidth, height: coverHeight, from: '#0f172a', to: '#1f2937', border: '#64748b', dashed: false }
  const circle = playCircle[variant]
  return svgDataUrl(
    card(
      frame,
      `<circle cx="${coverWidth / 2}" cy="${coverHeight / 2}" r="46" fill="${circle.fill}" stroke="${circle.stroke}" stroke-width="3"/>` +
        `<polygon points="305,156 305,204 345,180" fill="#e2e8f0"/>` +
        centredText(coverWidth, { text: fileName.trim() || fallbackVideoName, y: 322, size: 22, fill: '#e2e8f0' }),
    ),
  )
}
