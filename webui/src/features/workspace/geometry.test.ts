import { describe, expect, it } from 'vitest'
import {
  cornerResize,
  findFreeSlot,
  fitIntoFrame,
  originalSizeScale,
  placeholderPlacement,
  placeholderSize,
  placeholderRescale,
  type Corner,
  type Rect,
} from './geometry'

const rect = (x: number, y: number, width: number, height: number): Rect => ({ x, y, width, height })
const centre = (r: Rect) => [r.x + r.width / 2, r.y + r.height / 2]

describe('findFreeSlot', () => {
  const view = { x: 0, y: 0, zoom: 1, width: 1000 }

  it.each<[string, typeof view, [number, number], Rect[], { x: number; y: number }]>([
    ['takes the top-left corner of an empty view', view, [200, 100], [], { x: 24, y: 24 }],
    ['moves right in gap steps past an item', view, [200, 100], [rect(24, 24, 200, 100)], { x: 24 + 14 * 16, y: 24 }],
    ['counts a small item as 80 × 80', view, [10, 10], [rect(110, 24, 50, 50)], { x: 24 + 10 * 16, y: 24 }],
    ['goes below the lowest item of a full row', { ...view, width: 400 }, [200, 100], [rect(0, 0, 400, 150)], { x: 24, y: 166 }],
    ['goes down by its own height past shorter items', { ...view, width: 400 }, [200, 100], [rect(0, 0, 400, 20)], { x: 24, y: 140 }],
    ['works in scene units of a zoomed, moved view', { x: -100, y: -50, zoom: 2, width: 800 }, [100, 100], [rect(62, 37, 100, 100)], { x: 62 + 14 * 8, y: 37 }],
    ['gives up after 400 rows', { ...view, width: 100 }, [200, 100], [], { x: 24, y: 24 + 400 * 116 }],
  ])('%s', (_name, at, [width, height], others, slot) => {
    expect(findFreeSlot(at, { width, height }, others)).toEqual(slot)
  })
})

describe('placeholders', () => {
  it.each([
    [0, 40, 40],
    [1, 736, 40],
    [2, 40, 736],
    [3, 736, 736],
  ])('puts placeholder %i without a frame at (%i, %i)', (count, x, y) => {
    expect(placeholderPlacement(null, count)).toEqual({ x, y, scale: 1 })
  })

  it.each([
    ['a 300 × 150 picture', rect(100, 200, 300, 150), { x: 175, y: 200, scale: 150 / 640 }],
    ['a tiny picture, at the smallest scale', rect(0, 0, 10, 10), { x: -11, y: -11, scale: 0.05 }],
    ['a frame without width, on the grid', rect(100, 200, 0, 150), { x: 736, y: 40, scale: 1 }],
  ])('centres on %s', (_name, frame, placement) => {
    expect(placeholderPlacement(frame, 1)).toEqual(placement)
  })

  it('scales 0.234375 on a 300 × 150 frame and keeps its centre', () => {
    const { x, y, scale } = placeholderPlacement(rect(100, 200, 300, 150), 0)
    expect(scale).toBe(0.234375)
    expect(centre(rect(x, y, placeholderSize * scale, placeholderSize * scale))).toEqual([250, 275])
  })

  it.each([0.1, 1, 8])('covers 250 view pixels at zoom %s about the same centre', (zoom) => {
    const node = rect(100, -60, 320, 320)
    const { x, y, scale } = placeholderRescale(node, zoom)
    const side = placeholderSize * scale
    expect(side * zoom).toBeCloseTo(250, 9)
    expect(centre(rect(x, y, side, side))).toEqual(centre(node).map((value) => expect.closeTo(value, 9)))
  })

  it.each([
    [0.001, 128],
    [100, 0.02],
  ])('clamps the placeholder scale at zoom %s to %s', (zoom, scale) => {
    expect(placeholderRescale(rect(0, 0, 640, 640), zoom)).toEqual({ x: 320 - 320 * scale, y: 320 - 320 * scale, scale })
  })
})

describe('fitIntoFrame', () => {
  it.each([
    ['a large square into a wide frame', rect(10, 20, 300, 150), [1000, 1000], { x: 85, y: 20, scale: 0.15 }],
    ['a small picture of the same shape', rect(10, 20, 300, 150), [100, 50], { x: 10, y: 20, scale: 3 }],
    ['a tall picture', rect(0, 0, 200, 200), [50, 100], { x: 50, y: 0, scale: 2 }],
    ['into a frame of at least 1 × 1, at the smallest scale', rect(0, 0, 0.5, 0), [100, 100], { x: -2, y: -2, scale: 0.05 }],
  ])('fits %s around the same centre', (_name, frame, [width, height], placement) => {
    expect(fitIntoFrame(frame, { width, height })).toEqual(placement)
  })
})

describe('cornerResize', () => {
  const start = (corner: Corner) => ({
    corner,
    pointer: { x: 500, y: 500 },
    frame: rect(100, 100, 200, 100),
    scaleX: 0.5,
    scaleY: 0.5,
    base: 400,
  })

  it.each<[Corner, number, number, { x: number; y: number; scaleX: number; scaleY: number }]>([
    ['br', 50, 50, { x: 100, y: 100, scaleX: 0.7, scaleY: 0.7 }],
    ['tl', 50, 50, { x: 180, y: 140, scaleX: 0.3, scaleY: 0.3 }],
    ['tr', 50, -50, { x: 100, y: 60, scaleX: 0.7, scaleY: 0.7 }],
    ['bl', -50, 50, { x: 20, y: 100, scaleX: 0.7, scaleY: 0.7 }],
    ['br', -1000, -1000, { x: 100, y: 100, scaleX: 0.05, scaleY: 0.05 }],
    ['tl', -5000, -5000, { x: -1300, y: -600, scaleX: 4, scaleY: 4 }],
  ])('drags %s by (%i, %i) around the opposite corner', (corner, dx, dy, result) => {
    const resized = cornerResize(start(corner), { x: 500 + dx, y: 500 + dy })
    for (const key of ['x', 'y', 'scaleX', 'scaleY'] as const) expect(resized[key]).toBeCloseTo(result[key], 9)
  })
})

describe('originalSizeScale', () => {
  it.each([
    [[1200, 800], [600, 400], 0.5, { scaleX: 4, scaleY: 4 }],
    [[1920, 1080], [640, 640], 2, { scaleX: 1.5, scaleY: 0.84375 }],
  ])('shows %j file pixels on %j at zoom %s one to one', ([width, height], [unscaledWidth, unscaledHeight], zoom, scales) => {
    expect(originalSizeScale({ width, height }, { width: unscaledWidth, height: unscaledHeight }, zoom)).toEqual(scales)
  })
})
