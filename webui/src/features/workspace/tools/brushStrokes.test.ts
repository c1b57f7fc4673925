import { describe, expect, it } from 'vitest'
import { brushCursor, relativePoint, strokeRgba, strokeSize, strokesBox, strokeWidthOnFrame } from './brushStrokes'

const frame = { x: 100, y: 50, width: 400, height: 200 }

describe('brush strokes', () => {
  it.each([
    [300, 150, { x: 0.5, y: 0.5 }],
    [100, 250, { x: 0, y: 1 }],
    [99, 150, null],
    [300, 251, null],
  ])('a press at (%d, %d) is %j', (px, py, point) => {
    expect(relativePoint(frame, px, py)).toEqual(point)
  })

  it('clamps moves outside the frame to its edges', () => {
    expect(relativePoint(frame, 0, 400, true)).toEqual({ x: 0, y: 1 })
  })

  it('keeps the size relative to the smaller side and draws it back at least 2 px wide', () => {
    expect(strokeSize(28, frame)).toBeCloseTo(0.14)
    expect(strokeWidthOnFrame(0.14, { ...frame, width: 800, height: 400 })).toBeCloseTo(56)
    expect(strokeWidthOnFrame(0.001, frame)).toBe(2)
    expect(strokeWidthOnFrame(12, frame)).toBe(12)
  })

  it.each([
    ['#FF8000', 0.45, 'rgba(255,128,0,0.45)'],
    ['red', 1, 'rgba(124,58,237,1)'],
  ])('colours %s at %s as %s', (color, opacity, rgba) => {
    expect(strokeRgba(color, opacity)).toBe(rgba)
  })

  it('boxes all points on the frame, at least 8 x 8', () => {
    const stroke = (points: { x: number; y: number }[]) => ({ points, size: 0.1, color: '#7c3aed', opacity: 0.45 })
    expect(strokesBox([stroke([{ x: 0, y: 0 }, { x: 0.5, y: 0.5 }]), stroke([{ x: 1, y: 0.25 }])], frame)).toEqual({
      x: 100,
      y: 50,
      width: 400,
      height: 100,
    })
    expect(strokesBox([stroke([{ x: 0.5, y: 0.5 }])], frame)).toEqual({ x: 296, y: 146, width: 8, height: 8 })
    expect(strokesBox([], frame)).toBeNull()
  })

  it('draws the cursor as a circle of half the brush, hot spot in the middle', () => {
    const cursor = decodeURIComponent(brushCursor({ size: 28, color: '#7c3aed', opacity: 0.1 }))
    expect(cursor).toContain('width="32"')
    expect(cursor).toContain('r="14"')
    expect(cursor).toContain('fill-opacity="0.2"')
    expect(cursor).toMatch(/ 16 16, crosshair$/)
  })
})
