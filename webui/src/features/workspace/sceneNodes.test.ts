import Konva from 'konva/lib/Core'
import { beforeAll, describe, expect, it, vi } from 'vitest'
import { ItemStore, type CanvasItem } from './canvasItems'
import { SceneNodes } from './sceneNodes'

// Two overlapping 100×100 pictures at zoom 2: `low` at (10, 10), `high` above it at (60, 60).
function scene() {
  const store = new ItemStore()
  const root = new Konva.Group({ x: 5, y: 0, scaleX: 2, scaleY: 2 })
  const nodes = new SceneNodes(root, (id) => store.get(id))
  const add = (x: number, y: number): CanvasItem => {
    const item = store.add({ assetPath: `/w/${x}.png`, assetName: '', mediaType: 'image', x, y, scaleX: 0.5, scaleY: 0.5, width: 200, height: 200, shown: true })
    nodes.create(item)
    return item
  }
  return { store, nodes, low: add(10, 10), high: add(60, 60) }
}

describe('SceneNodes.idAt', () => {
  // The page has no 2D canvas; the engine only probes one when a shape is made.
  beforeAll(() => {
    const probe = { clearRect() {}, fillRect() {}, getImageData: () => ({ data: new Uint8ClampedArray(400).map((_, i) => (i % 4 === 3 ? 255 : 40)) }) }
    vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockReturnValue(probe as unknown as CanvasRenderingContext2D)
  })

  it.each([
    ['the lower item where only it lies', { x: 40, y: 40 }, 'low'],
    ['the upper item where both lie', { x: 150, y: 150 }, 'high'],
    ['the upper item to its far edge', { x: 325, y: 320 }, 'high'],
    ['nothing beyond every item', { x: 326, y: 100 }, null],
    ['nothing left of every item', { x: 24, y: 40 }, null],
  ])('finds %s', (_name, point, found) => {
    const { nodes, low, high } = scene()
    const ids: Record<string, string> = { low: low.id, high: high.id }
    expect(nodes.idAt(point)).toBe(found === null ? null : ids[found])
  })

  it('skips items not drawn and takes the stroke of a selected one', () => {
    const { store, nodes, low, high } = scene()
    nodes.setSelected([], [low.id])
    expect(nodes.idAt({ x: 24, y: 40 })).toBe(low.id)
    nodes.sync(store.update(high.id, { shown: false })!)
    expect(nodes.idAt({ x: 150, y: 150 })).toBe(low.id)
    nodes.setDrawnArea({ x: 500, y: 500, width: 10, height: 10 })
    expect(nodes.idAt({ x: 40, y: 40 })).toBeNull()
    nodes.setDrawnArea(null)
    expect(nodes.idAt({ x: 40, y: 40 })).toBe(low.id)
  })
})
