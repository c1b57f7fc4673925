// The ▶ of a video item, drawn with the item itself so that items lying on
// top of the video cover it; the same size on screen at any zoom.
import type { Context } from 'konva/lib/Context'
import type { Point, Rect } from './geometry'

// View pixels.
export const playGlyphRadius = 22

// Draws in the item's own units; `scale` is the item's scale on screen.
export function drawPlayGlyph(context: Context, width: number, height: number, scale: number): void {
  const unit = 1 / Math.max(scale, 1e-6)
  const cx = width / 2
  const cy = height / 2
  context.beginPath()
  context.arc(cx, cy, playGlyphRadius * unit, 0, Math.PI * 2, false)
  context.closePath()
  context.setAttr('fillStyle', 'rgba(17, 24, 39, 0.82)')
  context.fill()
  context.setAttr('lineWidth', 2 * unit)
  context.setAttr('strokeStyle', '#e2e8f0')
  context.stroke()
  context.beginPath()
  context.moveTo(cx - 6 * unit, cy - 9 * unit)
  context.lineTo(cx - 6 * unit, cy + 9 * unit)
  context.lineTo(cx + 10 * unit, cy)
  context.closePath()
  context.setAttr('fillStyle', '#e2e8f0')
  context.fill()
}

const centreOf = (frame: Rect): Point => ({ x: frame.x + frame.width / 2, y: frame.y + frame.height / 2 })

// Whether a view point lies on the glyph of the item drawn in `frame`.
export function isOnPlayGlyph(frame: Rect, point: Point): boolean {
  const centre = centreOf(frame)
  return Math.hypot(point.x - centre.x, point.y - centre.y) <= playGlyphRadius
}

// The square the glyph takes in view pixels.
export function playGlyphSquare(frame: Rect): Rect {
  const centre = centreOf(frame)
  return { x: centre.x - playGlyphRadius, y: centre.y - playGlyphRadius, width: 2 * playGlyphRadius, height: 2 * playGlyphRadius }
}
