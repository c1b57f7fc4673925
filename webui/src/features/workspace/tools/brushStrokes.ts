// Brush strokes on the selected image: points relative to the image's view
// frame, their drawing on the current frame, the action bar's box and the
// brush cursor.
import type { Rect } from '../geometry'

export interface BrushPoint {
  x: number
  y: number
}

export interface BrushStroke {
  points: BrushPoint[]
  // Brush width divided by the smaller side of the frame it was drawn on.
  size: number
  color: string
  opacity: number
}

export interface BrushSettings {
  size: number
  color: string
  opacity: number
}

export const defaultBrushSettings: BrushSettings = { size: 28, color: '#7c3aed', opacity: 0.45 }
export const brushSizeRange = { min: 4, max: 120 }
export const brushOpacityRange = { min: 15, max: 100 }

const clamp01 = (value: number) => Math.min(1, Math.max(0, value))

// A press inside the frame as a relative point; null outside it.
export function relativePoint(frame: Rect, px: number, py: number, clampInside = false): BrushPoint | null {
  const inside = px >= frame.x && px <= frame.x + frame.width && py >= frame.y && py <= frame.y + frame.height
  if (!inside && !clampInside) return null
  return { x: clamp01((px - frame.x) / Math.max(1, frame.width)), y: clamp01((py - frame.y) / Math.max(1, frame.height)) }
}

export function strokeSize(brush: number, frame: Rect): number {
  return brush / Math.max(1, Math.min(frame.width, frame.height))
}

export function strokeWidthOnFrame(size: number, frame: Rect): number {
  return Math.max(2, size > 1 ? size : size * Math.min(frame.width, frame.height))
}

export function strokeRgba(color: string, opacity: number): string {
  const match = /^#([0-9a-fA-F]{2})([0-9a-fA-F]{2})([0-9a-fA-F]{2})$/.exec(color.trim())
  const [r, g, b] = match ? match.slice(1).map((hex) => parseInt(hex, 16)) : [124, 58, 237]
  return `rgba(${r},${g},${b},${opacity})`
}

export function pointOnFrame(point: BrushPoint, frame: Rect) {
  return { x: frame.x + point.x * frame.width, y: frame.y + point.y * frame.height }
}

// The box of all points on the frame, at least 8 × 8 around its centre.
export function strokesBox(strokes: readonly BrushStroke[], frame: Rect): Rect | null {
  const points = strokes.flatMap((stroke) => stroke.points.map((point) => pointOnFrame(point, frame)))
  if (points.length === 0) return null
  const xs = points.map((p) => p.x)
  const ys = points.map((p) => p.y)
  let left = Math.min(...xs)
  let right = Math.max(...xs)
  let top = Math.min(...ys)
  let bottom = Math.max(...ys)
  if (right - left < 8) {
    const centre = (left + right) / 2
    left = centre - 4
    right = centre + 4
  }
  if (bottom - top < 8) {
    const centre = (top + bottom) / 2
    top = centre - 4
    bottom = centre + 4
  }
  return { x: left, y: top, width: right - left, height: bottom - top }
}

export function drawStrokes(context: CanvasRenderingContext2D, strokes: readonly BrushStroke[], frame: Rect) {
  for (const stroke of strokes) {
    if (stroke.points.length < 2) continue
    context.strokeStyle = strokeRgba(stroke.color, stroke.opacity)
    context.lineWidth = strokeWidthOnFrame(stroke.size, frame)
    context.lineCap = 'round'
    context.lineJoin = 'round'
    context.beginPath()
    stroke.points.forEach((point, index) => {
      const at = pointOnFrame(point, frame)
      if (index === 0) context.moveTo(at.x, at.y)
      else context.lineTo(at.x, at.y)
    })
    context.stroke()
  }
}

// The cursor: a circle of the brush's size in its colour, hot spot in the middle.
export function brushCursor(settings: BrushSettings): string {
  const radius = Math.max(2, Math.round(settings.size / 2))
  const side = radius * 2 + 4
  const centre = side / 2
  const svg =
    `<svg xmlns="http://www.w3.org/2000/svg" width="${side}" height="${side}">` +
    `<circle cx="${centre}" cy="${centre}" r="${radius}" fill="${settings.color}" fill-opacity="${Math.max(0.2, settings.opacity)}" stroke="#111827" stroke-width="1"/></svg>`
  return `url("data:image/svg+xml,${encodeURIComponent(svg)}") ${centre} ${centre}, crosshair`
}
