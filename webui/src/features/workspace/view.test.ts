import { describe, expect, it } from 'vitest'
import type { Rect } from './geometry'
import type { SceneView } from './sceneDocument'
import { fitView, gridBackground, sceneToView, viewToScene, visibleSceneArea, wheelPan, wheelZoom, zoomStep } from './view'

const view = (zoom: number, x = 0, y = 0): SceneView => ({ zoom, x, y })
const rect = (x: number, y: number, width: number, height: number): Rect => ({ x, y, width, height })

describe('view and scene coordinates', () => {
  it.each([
    [view(1), { x: 3, y: 4 }, { x: 3, y: 4 }],
    [view(2, 10, -20), { x: 3, y: 4 }, { x: 16, y: -12 }],
    [view(0.5, -100, 50), { x: -40, y: 100 }, { x: -120, y: 100 }],
  ])('maps through %j: scene %j is view %j', (at, scene, onView) => {
    expect(sceneToView(at, scene)).toEqual(onView)
    expect(viewToScene(at, onView)).toEqual(scene)
  })
})

describe('wheel', () => {
  it('zooms in ten steps from 1 to 1.02^10 keeping the scene point under the pointer', () => {
    const pointer = { x: 0, y: 600 }
    let current = view(1, 30, -40)
    const under = viewToScene(current, pointer)
    for (let step = 0; step < 10; step++) current = wheelZoom(current, -120, pointer)
    expect(current.zoom).toBeCloseTo(1.02 ** 10, 12)
    const after = viewToScene(current, pointer)
    expect(after.x).toBeCloseTo(under.x, 9)
    expect(after.y).toBeCloseTo(under.y, 9)
  })

  it.each([
    ['zooms out on a downward wheel', view(1.02, 10, 10), 120, 1],
    ['zooms out on a zero delta', view(1.02, 10, 10), 0, 1],
    ['stops at 8', view(7.95, 10, 10), -1, 8],
    ['stops at 0.01', view(0.0101, 10, 10), 1, 0.01],
  ])('%s', (_name, before, deltaY, zoom) => {
    const pointer = { x: 200, y: 100 }
    const after = wheelZoom(before, deltaY, pointer)
    expect(after.zoom).toBeCloseTo(zoom, 12)
    expect(sceneToView(after, viewToScene(before, pointer)).x).toBeCloseTo(pointer.x, 9)
  })

  it('pans against the wheel deltas without zooming', () => {
    expect(wheelPan(view(3, 10, 20), 5, -7)).toEqual(view(3, 5, 27))
  })
})

describe('zoomStep', () => {
  it.each([
    [view(2, 15, -5), 'in', 2.2],
    [view(2, 15, -5), 'out', 2 / 1.1],
    [view(7.5, 15, -5), 'in', 8],
    [view(0.0105, 15, -5), 'out', 0.01],
  ] as const)('zooms %j %s to %s keeping the translation', (before, direction, zoom) => {
    const after = zoomStep(before, direction)
    expect(after.zoom).toBeCloseTo(zoom, 12)
    expect([after.x, after.y]).toEqual([15, -5])
  })
})

describe('fitView', () => {
  const viewport = { width: 880, height: 480 }

  it.each([
    ['nothing', []],
    ['only items without size or position', [rect(0, 0, 0, 10), rect(Number.NaN, 0, 10, 10), rect(0, 0, 10, Number.POSITIVE_INFINITY)]],
  ])('resets to zoom 1 at the origin for %s', (_name, items) => {
    expect(fitView(items, viewport)).toEqual(view(1, 0, 0))
  })

  it.each([
    ['two items, both sides tight', [rect(0, 0, 100, 100), rect(300, 100, 100, 100)], viewport, view(2, 40, 40)],
    ['two items in a wider view', [rect(0, 0, 100, 100), rect(300, 100, 100, 100)], { width: 1000, height: 480 }, view(2, 100, 40)],
    ['items that are left out', [rect(-50, -50, 100, 100), rect(Number.NaN, 900, 5, 5), rect(2000, 0, 0, 0)], viewport, view(4, 440, 240)],
    ['a tiny item, at most 8', [rect(5, 5, 1, 1)], viewport, view(8, 396, 196)],
    ['a huge scene, at least 0.01', [rect(0, 0, 1e6, 1e6)], viewport, view(0.01, -4560, -4760)],
  ])('fits %s', (_name, items, area, fitted) => {
    expect(fitView(items, area)).toEqual(fitted)
  })
})

describe('visibleSceneArea', () => {
  const size = { width: 800, height: 600 }
  it.each([
    ['the viewport itself at zoom 1', view(1), size, 0, rect(0, 0, 800, 600)],
    ['a panned view', view(1, -100, 50), size, 0, rect(100, -50, 800, 600)],
    ['a zoomed view, with its margin in view pixels', view(2, 40, 0), size, 10, rect(-25, -5, 410, 310)],
    ['a zoomed-out view', view(0.5), size, 0, rect(0, 0, 1600, 1200)],
    ['a viewport without size: none', view(1), { width: 0, height: 600 }, 0, null],
  ])('is %s', (_name, at, viewport, margin, area) => {
    expect(visibleSceneArea(at, viewport, margin)).toEqual(area)
  })
})

describe('gridBackground', () => {
  it.each([
    [view(1, 45, -5), { size: 20, offsetX: 5, offsetY: 15 }],
    [view(0.5, -3, 10), { size: 10, offsetX: 7, offsetY: 0 }],
    [view(2, 0, 100), { size: 40, offsetX: 0, offsetY: 20 }],
  ])('draws the grid of %j at %j', (at, grid) => {
    expect(gridBackground(at)).toEqual(grid)
  })
})
