// Placement and sizing of canvas items, in scene units unless a name says view
// pixels. The root group draws a scene point p at translation + zoom · p.
import { snapshotGridPosition } from '../../shared/snapshot/workspaceSnapshot'
import { minZoom } from './sceneDocument'

export interface Rect {
  x: number
  y: number
  width: number
  height: number
}

export interface Point {
  x: number
  y: number
}

export interface Placement {
  x: number
  y: number
  scale: number
}

export const placeholderSize = 640

const minSlotSide = 80
const maxSlotRows = 400
// View pixels a running placeholder covers at any zoom.
const placeholderViewSide = 250
const minPlaceholderScale = 0.02
const maxPlaceholderScale = 128
const minFitScale = 0.05

const clamp = (value: number, low: number, high: number) => Math.min(high, Math.max(low, value))

const overlaps = (a: Rect, b: Rect) =>
  a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height

const grown = (rect: Rect, by: number): Rect => ({
  x: rect.x - by,
  y: rect.y - by,
  width: rect.width + 2 * by,
  height: rect.height + 2 * by,
})

// Scans the visible width row by row, left to right in gap steps, for the
// first spot whose rectangle, grown by the gap, touches no other item.
export function findFreeSlot(
  view: { x: number; y: number; zoom: number; width: number },
  size: { width: number; height: number },
  others: readonly Rect[],
): Point {
  const zoom = Math.max(minZoom, view.zoom)
  const margin = 24 / zoom
  const gap = 16 / zoom
  const left = -view.x / zoom + margin
  const top = -view.y / zoom + margin
  const right = (view.width - view.x) / zoom - margin
  const width = Math.max(minSlotSide, Math.round(size.width))
  const height = Math.max(minSlotSide, Math.round(size.height))
  let y = top
  for (let row = 0; row < maxSlotRows; row++) {
    for (let x = left; x + width <= right; x += gap) {
      const slot = grown({ x, y, width, height }, gap)
      if (!others.some((other) => overlaps(slot, other))) return { x, y }
    }
    const band = others.filter((other) => other.y < y + height && other.y + other.height > y)
    y = Math.max(y + height + gap, ...band.map((other) => other.y + other.height + gap))
  }
  return { x: left, y }
}

// On a frame the picture a task started from is covered by the placeholder,
// centred; without one placeholders fill the two-column grid in order.
export function placeholderPlacement(frame: Rect | null | undefined, placeholdersOnCanvas: number): Placement {
  if (frame && frame.width > 0 && frame.height > 0) {
    const scale = Math.max(minFitScale, Math.min(frame.width / placeholderSize, frame.height / placeholderSize))
    return centredIn(frame, placeholderSize * scale, placeholderSize * scale, scale)
  }
  return { ...snapshotGridPosition(placeholdersOnCanvas), scale: 1 }
}

function centredIn(frame: Rect, width: number, height: number, scale: number): Placement {
  return { x: frame.x + (frame.width - width) / 2, y: frame.y + (frame.height - height) / 2, scale }
}

export function placeholderRescale(node: Rect, zoom: number): Placement {
  const scale = clamp(placeholderViewSide / (placeholderSize * zoom), minPlaceholderScale, maxPlaceholderScale)
  return centredIn(node, placeholderSize * scale, placeholderSize * scale, scale)
}

export function fitIntoFrame(frame: Rect, natural: { width: number; height: number }): Placement {
  const old = { ...frame, width: Math.max(1, frame.width), height: Math.max(1, frame.height) }
  const width = Math.max(1, natural.width)
  const height = Math.max(1, natural.height)
  const scale = Math.max(minFitScale, Math.min(old.width / width, old.height / height))
  return centredIn(old, width * scale, height * scale, scale)
}

export type Corner = 'tl' | 'tr' | 'bl' | 'br'

export interface CornerResizeStart {
  corner: Corner
  pointer: Point // view pixels
  frame: Rect // scaled, scene units
  scaleX: number
  scaleY: number
  base: number // max(unscaled width, unscaled height, 1)
}

const resizeGain = 1.6
const minResizeFactor = 0.1
const maxResizeFactor = 8

// Dragging a corner outwards grows the item; the opposite corner stays put.
export function cornerResize(start: CornerResizeStart, pointer: Point): { x: number; y: number; scaleX: number; scaleY: number } {
  const { corner, frame } = start
  const right = corner === 'tr' || corner === 'br'
  const bottom = corner === 'bl' || corner === 'br'
  const along = (right ? 1 : -1) * (pointer.x - start.pointer.x) + (bottom ? 1 : -1) * (pointer.y - start.pointer.y)
  const factor = clamp(1 + (along * resizeGain) / start.base, minResizeFactor, maxResizeFactor)
  const width = frame.width * factor
  const height = frame.height * factor
  return {
    x: right ? frame.x : frame.x + frame.width - width,
    y: bottom ? frame.y : frame.y + frame.height - height,
    scaleX: start.scaleX * factor,
    scaleY: start.scaleY * factor,
  }
}

// Scales that show one file pixel per view pixel at this zoom.
export function originalSizeScale(
  natural: { width: number; height: number },
  unscaled: { width: number; height: number },
  zoom: number,
): { scaleX: number; scaleY: number } {
  return { scaleX: natural.width / (unscaled.width * zoom), scaleY: natural.height / (unscaled.height * zoom) }
}
