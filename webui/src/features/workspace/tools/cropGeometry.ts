// The crop frame over a selected image, in view pixels relative to the canvas
// element, and the rectangle of source pixels it stands for.
import type { Point, Rect } from '../geometry'

export const cropRatios = ['free', '1:1', '4:3', '3:4', '16:9', '9:16'] as const
export type CropRatio = (typeof cropRatios)[number]

export type CropDragMode = 'move' | 'tl' | 'tr' | 'bl' | 'br'

export interface CropDrag {
  mode: CropDragMode
  start: Point
  startFrame: Rect
  bounds: Rect
}

export interface CropPlan {
  sourcePath: string
  x: number
  y: number
  width: number
  height: number
}

// Smallest side of the crop frame, in view pixels.
export const minCropSide = 24
const maxInset = 24
const insetShare = 0.12

const clamp = (value: number, low: number, high: number) => Math.min(high, Math.max(low, value))

export function ratioValue(ratio: CropRatio): number | null {
  if (ratio === 'free') return null
  const [w, h] = ratio.split(':').map(Number)
  return w / h
}

const centredIn = (bounds: Rect, width: number, height: number): Rect => ({
  x: bounds.x + (bounds.width - width) / 2,
  y: bounds.y + (bounds.height - height) / 2,
  width,
  height,
})

// Keeps a frame at least the minimum size and inside the bounds (a side
// larger than the bounds is cut to them).
function keepInside(frame: Rect, bounds: Rect): Rect {
  const width = Math.min(Math.max(minCropSide, frame.width), Math.max(bounds.width, 0))
  const height = Math.min(Math.max(minCropSide, frame.height), Math.max(bounds.height, 0))
  return {
    x: clamp(frame.x, bounds.x, bounds.x + bounds.width - width),
    y: clamp(frame.y, bounds.y, bounds.y + bounds.height - height),
    width,
    height,
  }
}

export function initialCropFrame(selection: Rect): Rect {
  const insetX = Math.min(maxInset, selection.width * insetShare)
  const insetY = Math.min(maxInset, selection.height * insetShare)
  return {
    x: selection.x + insetX,
    y: selection.y + insetY,
    width: Math.max(minCropSide, selection.width - 2 * insetX),
    height: Math.max(minCropSide, selection.height - 2 * insetY),
  }
}

// The frame at the same relative place and size in a moved or zoomed selection.
export function carryCropFrame(frame: Rect, from: Rect, to: Rect): Rect {
  if (from.width <= 0 || from.height <= 0) return keepInside(frame, to)
  const sx = to.width / from.width
  const sy = to.height / from.height
  return keepInside(
    {
      x: to.x + (frame.x - from.x) * sx,
      y: to.y + (frame.y - from.y) * sy,
      width: frame.width * sx,
      height: frame.height * sy,
    },
    to,
  )
}

function moveFrame(drag: CropDrag, dx: number, dy: number): Rect {
  const { startFrame: frame, bounds } = drag
  return {
    ...frame,
    x: clamp(frame.x + dx, bounds.x, bounds.x + bounds.width - frame.width),
    y: clamp(frame.y + dy, bounds.y, bounds.y + bounds.height - frame.height),
  }
}

// The moving corner's outward direction and the opposite (anchor) corner.
function cornerAxes(mode: Exclude<CropDragMode, 'move'>, frame: Rect) {
  const sx = mode === 'tr' || mode === 'br' ? 1 : -1
  const sy = mode === 'bl' || mode === 'br' ? 1 : -1
  const anchor = { x: sx > 0 ? frame.x : frame.x + frame.width, y: sy > 0 ? frame.y : frame.y + frame.height }
  return { sx, sy, anchor }
}

function freeCorner(drag: CropDrag, mode: Exclude<CropDragMode, 'move'>, dx: number, dy: number): Rect {
  const { startFrame: frame, bounds } = drag
  let left = frame.x
  let top = frame.y
  let right = frame.x + frame.width
  let bottom = frame.y + frame.height
  if (mode === 'tl' || mode === 'bl') left = clamp(left + dx, bounds.x, right - minCropSide)
  else right = clamp(right + dx, left + minCropSide, bounds.x + bounds.width)
  if (mode === 'tl' || mode === 'tr') top = clamp(top + dy, bounds.y, bottom - minCropSide)
  else bottom = clamp(bottom + dy, top + minCropSide, bounds.y + bounds.height)
  return { x: left, y: top, width: right - left, height: bottom - top }
}

function ratioCorner(drag: CropDrag, mode: Exclude<CropDragMode, 'move'>, ratio: number, dx: number, dy: number): Rect {
  const { startFrame: frame, bounds } = drag
  const { sx, sy, anchor } = cornerAxes(mode, frame)
  const outX = dx * sx
  const outY = dy * sy
  const delta = Math.abs(outX) >= Math.abs(outY) ? outX : outY
  const roomX = sx > 0 ? bounds.x + bounds.width - anchor.x : anchor.x - bounds.x
  const roomY = sy > 0 ? bounds.y + bounds.height - anchor.y : anchor.y - bounds.y
  let width = Math.max(minCropSide, Math.min(frame.width + delta, roomX, roomY * ratio))
  let height = width / ratio
  if (height < minCropSide) {
    height = minCropSide
    width = height * ratio
  }
  return keepInside(
    { x: sx > 0 ? anchor.x : anchor.x - width, y: sy > 0 ? anchor.y : anchor.y - height, width, height },
    bounds,
  )
}

export function dragCropFrame(drag: CropDrag, pointer: Point, ratio: CropRatio): Rect {
  const dx = pointer.x - drag.start.x
  const dy = pointer.y - drag.start.y
  if (drag.mode === 'move') return moveFrame(drag, dx, dy)
  const r = ratioValue(ratio)
  return r === null ? freeCorner(drag, drag.mode, dx, dy) : ratioCorner(drag, drag.mode, r, dx, dy)
}

// The largest frame of the ratio the selection holds, centred; null for "free".
export function fitCropRatio(selection: Rect, ratio: CropRatio): Rect | null {
  const r = ratioValue(ratio)
  if (r === null) return null
  let width = selection.width
  let height = selection.height
  if (width / height > r) width = height * r
  else height = width / r
  width = Math.max(minCropSide, width)
  height = Math.max(minCropSide, height)
  if (width > selection.width) {
    width = selection.width
    height = width / r
  }
  if (height > selection.height) {
    height = selection.height
    width = height * r
  }
  return centredIn(selection, width, height)
}

export type PixelInputResult =
  | { ok: true; frame: Rect; width: number; height: number }
  | { ok: false }

// A typed size in source pixels: with a ratio the edited side fixes the
// other; the frame is that share of the selection, centred.
export function cropFrameFromPixels(args: {
  edited: 'width' | 'height'
  widthText: string
  heightText: string
  ratio: CropRatio
  sourceSize: { width: number; height: number }
  selection: Rect
}): PixelInputResult {
  let width = Number(args.widthText.trim() === '' ? NaN : args.widthText)
  let height = Number(args.heightText.trim() === '' ? NaN : args.heightText)
  if (!Number.isFinite(width) || !Number.isFinite(height) || width <= 0 || height <= 0) return { ok: false }
  const r = ratioValue(args.ratio)
  if (r !== null) {
    if (args.edited === 'width') height = Math.max(1, Math.round(width / r))
    else width = Math.max(1, Math.round(height * r))
  }
  const { selection, sourceSize } = args
  const viewWidth = clamp((width / sourceSize.width) * selection.width, minCropSide, selection.width)
  const viewHeight = clamp((height / sourceSize.height) * selection.height, minCropSide, selection.height)
  return { ok: true, frame: centredIn(selection, viewWidth, viewHeight), width, height }
}

export function planCrop(args: {
  sourcePath: string
  frame: Rect
  selection: Rect
  naturalSize: { width: number; height: number } | null
  placeholder: boolean
}): CropPlan | null {
  const { frame, selection } = args
  if (args.placeholder || selection.width <= 0 || selection.height <= 0) return null
  const fx = clamp((frame.x - selection.x) / selection.width, 0, 1)
  const fy = clamp((frame.y - selection.y) / selection.height, 0, 1)
  const fw = clamp(frame.width / selection.width, 0, 1)
  const fh = clamp(frame.height / selection.height, 0, 1)
  if (fw === 0 || fh === 0) return null
  const W = Math.max(1, Math.round(args.naturalSize?.width || selection.width))
  const H = Math.max(1, Math.round(args.naturalSize?.height || selection.height))
  const x = clamp(Math.round(fx * W), 0, W - 1)
  const y = clamp(Math.round(fy * H), 0, H - 1)
  return {
    sourcePath: args.sourcePath,
    x,
    y,
    width: Math.max(1, Math.min(W - x, Math.round(fw * W))),
    height: Math.max(1, Math.min(H - y, Math.round(fh * H))),
  }
}

// The product folder with forward slashes and no trailing one.
export function productFolder(dir: string): string {
  return dir.trim().replace(/\\/g, '/').replace(/\/+$/, '')
}

// "<folder>/<stem>_crop.<ext>": the source's stem (else "image") and its
// lower-cased extension (else "png").
export function cropOutputPath(productDir: string, sourcePath: string): string {
  const name = sourcePath.trim().replace(/\\/g, '/').split('/').pop() ?? ''
  const dot = name.lastIndexOf('.')
  const stem = (dot > 0 ? name.slice(0, dot) : dot === 0 ? '' : name) || 'image'
  const extension = (dot >= 0 ? name.slice(dot + 1).toLowerCase() : '') || 'png'
  return `${productFolder(productDir)}/${stem}_crop.${extension}`
}
