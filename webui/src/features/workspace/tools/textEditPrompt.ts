// The text edit's task prompt and edit list, built from the recognised lines,
// the edited lines and each line's quadrilateral in source pixels.

export type Point = [number, number]
export type Quad = [Point, Point, Point, Point]

export interface TextEditEdit {
  lineIndex: number
  from: string
  to: string
  quadPixels: Quad | null
}

export interface RecognisedText {
  lines: string[]
  quads: (Quad | null)[]
}

const preamble =
  '【坐标系】以下为原图像素坐标：原点位于图像左上角，x 轴向右、y 轴向下。\n\n' +
  '【样式与画面保持不变】除下列序号所列的文字替换外，须完整保留原有文字的字体、字号、字重、颜色（含渐变与透明度）、描边、阴影、透视与旋转、字间距与行距、对齐方式，以及各文字块在原图中的位置与区域占位；除文字内容按清单修改外，图像其它任何地方（背景、商品主体、Logo、装饰及未列入清单的文字等）均须保持不变。\n\n' +
  '【文字替换清单】\n'

const isPoint = (value: unknown): value is Point =>
  Array.isArray(value) && value.length === 2 && value.every((n) => typeof n === 'number' && Number.isFinite(n))

// A quadrilateral of four points of two finite numbers each, else null.
export function toQuad(value: unknown): Quad | null {
  return Array.isArray(value) && value.length === 4 && value.every(isPoint) ? (value.map(([x, y]) => [x, y]) as Quad) : null
}

// The OCR result as lines and one quadrilateral (or null) per line.
export function recognisedText(result: { texts?: unknown; regions?: unknown } | null | undefined): RecognisedText {
  const lines = Array.isArray(result?.texts) ? result.texts.map((text) => (typeof text === 'string' ? text : String(text ?? ''))) : []
  const regions = Array.isArray(result?.regions) ? result.regions : []
  const quads = lines.map((_, index) => {
    const region: unknown = regions[index]
    return toQuad(region && typeof region === 'object' ? (region as { quad?: unknown }).quad : undefined)
  })
  return { lines, quads }
}

// Every changed line, over the longer of the two lists (missing entries are empty).
export function textEditEdits(
  recognised: readonly string[],
  edited: readonly string[],
  quads: readonly (Quad | null | undefined)[],
): TextEditEdit[] {
  const edits: TextEditEdit[] = []
  const count = Math.max(recognised.length, edited.length)
  for (let index = 0; index < count; index += 1) {
    const from = recognised[index] ?? ''
    const to = edited[index] ?? ''
    if (from !== to) edits.push({ lineIndex: index, from, to, quadPixels: quads[index] ?? null })
  }
  return edits
}

const corner = ([x, y]: Point) => `(${Math.round(x)},${Math.round(y)})`

function editLine(number: number, edit: TextEditEdit): string {
  const from = JSON.stringify(edit.from)
  const to = JSON.stringify(edit.to)
  if (edit.quadPixels) {
    return `${number}. 将图形中以坐标点${edit.quadPixels.map(corner).join('、')}顺次连线所围成的四边形区域内的原文 ${from} 改为 ${to}。`
  }
  return `${number}. 将原文 ${from} 改为 ${to}。（本条缺少 OCR 区域顶点坐标，请结合字形定位；除替换目标文字外，图像其它部分须完全不变。）`
}

// The task prompt, or null when no line changed.
export function buildTextEditPrompt(
  recognised: readonly string[],
  edited: readonly string[],
  quads: readonly (Quad | null | undefined)[],
): string | null {
  const edits = textEditEdits(recognised, edited, quads)
  if (edits.length === 0) return null
  return preamble + edits.map((edit, index) => editLine(index + 1, edit)).join('\n')
}
