// Pure helpers of the media fields: extensions, sizes, path pieces, the
// brush-mask export and the square inputs of a brush edit.
import type { JsonObject, PrepareBrushEditSquareAssetsResult, SquarePad } from '../ipc/types'

export const defaultImageExtensions = ['png', 'jpg', 'jpeg', 'webp', 'gif', 'bmp', 'svg', 'tif', 'tiff', 'ico', 'heic', 'avif']
export const defaultMaxFileSize = 10 * 1024 * 1024
export const maxTaskFiles = 50

export function normalizeExtensions(list: unknown): string[] | undefined {
  if (!Array.isArray(list)) return undefined
  const result = list
    .map((entry) => (typeof entry === 'string' ? entry.trim().replace(/^\./, '').toLowerCase() : ''))
    .filter(Boolean)
  return result.length > 0 ? result : undefined
}

export function effectiveMaxFileSize(size: unknown): number {
  return typeof size === 'number' && size > 0 ? size : defaultMaxFileSize
}

export function formatByteSize(bytes: unknown): string {
  if (typeof bytes !== 'number' || !(bytes > 0)) return '0 B'
  const units = ['B', 'KB', 'MB', 'GB']
  let value = bytes
  let unit = 0
  while (value >= 1024 && unit < units.length - 1) {
    value /= 1024
    unit += 1
  }
  return `${unit === 0 ? value.toFixed(0) : value.toFixed(1)} ${units[unit]}`
}

export function isImagePath(path: unknown): boolean {
  return typeof path === 'string' && /\.(png|jpe?g|webp|gif|bmp|svg)$/i.test(path.trim())
}

export function tmpDirFor(dir: string): string {
  const base = dir.trim().replace(/[/\\]+$/, '')
  return `${base}${base.includes('\\') ? '\\' : '/'}.tmp`
}

export function joinPath(dir: string, name: string): string {
  const separator = dir.includes('\\') && !dir.includes('/') ? '\\' : '/'
  return `${dir.replace(/[/\\]+$/, '')}${separator}${name.replace(/^[/\\]+/, '')}`
}

export function fileNameOf(path: string): string {
  return path.split(/[/\\]/).pop() ?? ''
}

export function fileStem(name: string): string {
  const dot = name.lastIndexOf('.')
  return dot > 0 ? name.slice(0, dot) : name
}

export function parentDirOf(path: string): string {
  const at = Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\'))
  return at > 0 ? path.slice(0, at) : path
}

// The extension column of the file table: "-" without a usable dot.
export function fileExtensionLabel(path: string): string {
  const name = fileNameOf(path)
  const dot = name.lastIndexOf('.')
  if (dot <= 0 || dot === name.length - 1) return '-'
  return name.slice(dot + 1).toLowerCase()
}

// Appends paths without duplicates, keeping the first occurrence; `limit`
// cuts the combined list and reports whether it had to.
export function mergePaths(current: readonly string[], added: readonly string[], limit?: number) {
  const merged = [...new Set([...current, ...added])]
  const overflow = limit !== undefined && merged.length > limit
  return { paths: overflow ? merged.slice(0, limit) : merged, overflow }
}

export function brushStrokeWidth(size: number, side: number): number {
  return Math.max(1, (Number.isFinite(size) ? size : 0.02) * Math.max(1, side))
}

export interface StrokePoint {
  x: number
  y: number
}

export interface Stroke {
  points: StrokePoint[]
  size: number
}

export interface MaskCanvas {
  width: number
  height: number
  fill(color: string): void
  polyline(points: StrokePoint[], width: number, color: string): void
  toJpeg(quality: number): Promise<Uint8Array | undefined>
}

export interface MaskExportDeps {
  loadImageSize(path: string): Promise<{ width: number; height: number } | undefined>
  createCanvas(width: number, height: number): MaskCanvas
  saveBinaryFile(path: string, bytes: number[]): Promise<void>
  now(): number
}

export async function exportBrushMask(
  sourceImagePath: string,
  strokes: readonly Stroke[],
  outputDir: string,
  deps: MaskExportDeps,
): Promise<string | undefined> {
  if (strokes.length === 0) return undefined
  const size = await deps.loadImageSize(sourceImagePath).catch(() => undefined)
  if (!size || !(size.width > 0) || !(size.height > 0)) return undefined
  const canvas = deps.createCanvas(Math.max(1, Math.round(size.width)), Math.max(1, Math.round(size.height)))
  canvas.fill('#000000')
  const side = Math.min(canvas.width, canvas.height)
  for (const stroke of strokes) {
    if (stroke.points.length < 2) continue
    const points = stroke.points.map((p) => ({ x: p.x * canvas.width, y: p.y * canvas.height }))
    canvas.polyline(points, Math.max(1, brushStrokeWidth(stroke.size, side)), '#ffffff')
  }
  const bytes = await canvas.toJpeg(0.98).catch(() => undefined)
  if (!bytes) return undefined
  const stem = fileStem(fileNameOf(sourceImagePath)) || 'model'
  const path = joinPath(tmpDirFor(outputDir), `${stem}_mask_${deps.now()}.jpg`)
  await deps.saveBinaryFile(path, Array.from(bytes))
  return path
}

export function toSquarePadInput(squarePad: SquarePad): JsonObject {
  return {
    original_width: squarePad.originalWidth,
    original_height: squarePad.originalHeight,
    pad_x: squarePad.padX,
    pad_y: squarePad.padY,
    square_size: squarePad.squareSize,
    applied: squarePad.applied,
  }
}

export async function prepareBrushEditAssets(
  a: { sourceImagePath: string; maskPath: string; productDirPath: string },
  prepare: (sourceImagePath: string, maskPath: string, outputDir: string) => Promise<PrepareBrushEditSquareAssetsResult>,
): Promise<JsonObject> {
  const result = await prepare(a.sourceImagePath, a.maskPath, a.productDirPath)
  return {
    image: result.paddedImagePath,
    reference_image: result.paddedMaskPath,
    source_image: a.sourceImagePath,
    square_pad: toSquarePadInput(result.squarePad),
  }
}
