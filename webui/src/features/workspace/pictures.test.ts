import { describe, expect, it } from 'vitest'
import { escapeSvgText, failedPlaceholderImage, generatingPlaceholderImage, svgDataUrl, videoFallbackCover } from './pictures'

const prefix = 'data:image/svg+xml;charset=utf-8,'
const generatingTexts = { fallbackLabel: 'Generating', status: 'Generating…' }
const failedTexts = { fallbackLabel: 'Generation failed', status: 'Generation failed' }

function svgOf(url: string): string {
  expect(url.startsWith(prefix)).toBe(true)
  return decodeURIComponent(url.slice(prefix.length))
}

const attributes = (element: Element, names: string[]) => Object.fromEntries(names.map((name) => [name, element.getAttribute(name)]))

// Everything the picture shows, read back through an XML parser so that bad
// escaping would fail to parse.
function picture(url: string) {
  const document = new DOMParser().parseFromString(svgOf(url), 'image/svg+xml')
  expect(document.getElementsByTagName('parsererror')).toHaveLength(0)
  const root = document.documentElement
  const all = (selector: string) => Array.from(root.querySelectorAll(selector))
  const [card, border] = all('rect')
  return {
    size: [root.getAttribute('width'), root.getAttribute('height')],
    gradient: all('stop').map((stop) => stop.getAttribute('stop-color')),
    card: attributes(card, ['rx', 'fill']),
    border: attributes(border, ['x', 'y', 'width', 'height', 'rx', 'fill', 'stroke', 'stroke-width', 'stroke-dasharray']),
    texts: all('text').map((text) => ({
      ...attributes(text, ['x', 'y', 'font-size', 'font-weight', 'fill', 'text-anchor', 'font-family']),
      content: text.textContent,
    })),
    circles: all('circle').map((circle) => attributes(circle, ['cx', 'cy', 'r', 'fill', 'opacity', 'stroke', 'stroke-width'])),
    polygons: all('polygon').map((polygon) => attributes(polygon, ['points', 'fill'])),
  }
}

const text = (y: number, size: number, fill: string, content: string, weight: string | null = null) => ({
  x: '320',
  y: String(y),
  'font-size': String(size),
  'font-weight': weight,
  fill,
  'text-anchor': 'middle',
  'font-family': 'Arial, sans-serif',
  content,
})

const dashedBorder = (stroke: string) => ({
  x: '18',
  y: '18',
  width: '604',
  height: '604',
  rx: '14',
  fill: 'none',
  stroke,
  'stroke-width': '2',
  'stroke-dasharray': '8 4',
})

const videoCover = (circleFill: string, circleStroke: string) => ({
  size: ['640', '360'],
  gradient: ['#0f172a', '#1f2937'],
  card: { rx: '20', fill: 'url(#bg)' },
  border: { ...dashedBorder('#64748b'), height: '324', 'stroke-dasharray': null },
  texts: [text(322, 22, '#e2e8f0', 'clip.mp4')],
  circles: [{ cx: '320', cy: '180', r: '46', fill: circleFill, opacity: null, stroke: circleStroke, 'stroke-width': '3' }],
  polygons: [{ points: '305,156 305,204 345,180', fill: '#e2e8f0' }],
})

describe('canvas pictures', () => {
  it.each([
    [
      'generating placeholder',
      generatingPlaceholderImage('  Main image ', generatingTexts),
      {
        size: ['640', '640'],
        gradient: ['#0f172a', '#1e293b'],
        card: { rx: '20', fill: 'url(#bg)' },
        border: dashedBorder('#334155'),
        texts: [text(290, 28, '#e2e8f0', 'Main image'), text(340, 20, '#94a3b8', 'Generating…')],
        circles: [{ cx: '320', cy: '400', r: '6', fill: '#818cf8', opacity: '0.8', stroke: null, 'stroke-width': null }],
        polygons: [],
      },
    ],
    [
      'failed placeholder',
      failedPlaceholderImage('Scene image', failedTexts),
      {
        size: ['640', '640'],
        gradient: ['#1a0a0a', '#1e1215'],
        card: { rx: '20', fill: 'url(#bg)' },
        border: dashedBorder('#7f1d1d'),
        texts: [text(290, 28, '#fca5a5', 'Scene image'), text(352, 36, '#ef4444', 'Generation failed', '600')],
        circles: [],
        polygons: [],
      },
    ],
    ['video cover while loading a document', videoFallbackCover('clip.mp4', 'document'), videoCover('#111827', '#94a3b8')],
    ['video cover while importing', videoFallbackCover('clip.mp4', 'import'), videoCover('rgba(17,24,39,0.82)', '#e2e8f0')],
  ])('draws the %s', (_name, url, expected) => {
    expect(picture(url)).toEqual(expected)
  })

  it.each([
    ['generating', generatingPlaceholderImage('  ', generatingTexts), 'Generating'],
    ['failed', failedPlaceholderImage('', failedTexts), 'Generation failed'],
    ['video', videoFallbackCover(' ', 'document'), 'video'],
  ])('shows the fallback caption of the %s picture for a blank label', (_name, url, caption) => {
    expect(picture(url).texts[0].content).toBe(caption)
  })

  it.each([
    ['generating', (label: string) => generatingPlaceholderImage(label, generatingTexts)],
    ['failed', (label: string) => failedPlaceholderImage(label, failedTexts)],
    ['video', (label: string) => videoFallbackCover(label, 'import')],
  ])('escapes the label of the %s picture', (_name, draw) => {
    const url = draw(`<b>&"x'`)
    expect(svgOf(url)).toContain('&lt;b&gt;&amp;&quot;x&#39;')
    expect(picture(url).texts[0].content).toBe(`<b>&"x'`)
  })

  it('escapes the status text as well', () => {
    const url = generatingPlaceholderImage('a', { fallbackLabel: 'x', status: '1 < 2 & "3"' })
    expect(picture(url).texts[1].content).toBe('1 < 2 & "3"')
  })

  it('escapes the five markup characters', () => {
    expect(escapeSvgText(`a&b<c>d"e'f&amp;`)).toBe('a&amp;b&lt;c&gt;d&quot;e&#39;f&amp;amp;')
  })

  it('percent-encodes the whole document', () => {
    expect(svgDataUrl('<svg a="#1 %"/>')).toBe('data:image/svg+xml;charset=utf-8,%3Csvg%20a%3D%22%231%20%25%22%2F%3E')
  })
})
