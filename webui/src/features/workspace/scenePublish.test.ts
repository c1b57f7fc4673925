import { describe, expect, it } from 'vitest'
import { ItemStore, type CanvasItem } from './canvasItems'
import type { Rect } from './geometry'
import { publishScene } from './scenePublish'

type Fields = Omit<CanvasItem, 'id'>
const base: Fields = { assetPath: '', assetName: '', mediaType: 'image', x: 0, y: 0, scaleX: 1, scaleY: 1, width: 100, height: 100, shown: true }

// Items with their drawn rectangles, bottom to top.
function sceneOf(entries: [Partial<Fields>, Rect][]) {
  const store = new ItemStore()
  const rects = new Map<string, Rect>()
  const items = entries.map(([fields, rect]) => {
    const item = store.add({ ...base, ...fields })
    rects.set(item.id, rect)
    return item
  })
  return { items, rectOf: (id: string) => rects.get(id) ?? null }
}

const rect = (x: number, y: number, width = 100, height = 100): Rect => ({ x, y, width, height })

describe('the published scene', () => {
  const { items, rectOf } = sceneOf([
    [{ assetPath: '/p/red.png', assetName: 'red.png', originWidth: 640, originHeight: 480 }, rect(0, 0)],
    [{ assetPath: '/p/blue.png', assetName: 'blue.png' }, rect(200, 50)],
  ])

  it('tells of one selected item: its frame, name, path and file size', () => {
    const published = publishScene({ items, rectOf, selection: [items[0].id], band: null })
    expect(published).toMatchObject({
      selectedFrame: rect(0, 0),
      selectionCount: 1,
      selectedLabel: 'red.png',
      selectedAssetPath: '/p/red.png',
      selectedMediaType: 'image',
      selectedIsPlaceholder: false,
      selectedOriginalSize: { width: 640, height: 480 },
    })
  })

  it('frames several selected items together, the last one being the primary', () => {
    const band = rect(-5, -5, 400, 200)
    const published = publishScene({ items, rectOf, selection: [items[0].id, items[1].id], band })
    expect(published.selectedFrame).toEqual({ x: 0, y: 0, width: 300, height: 150 })
    expect(published.selectedNodeFrames).toEqual([rect(0, 0), rect(200, 50)])
    expect(published.selectedLabel).toBe('blue.png')
    expect(published.selectionRect).toBe(band)
  })

  it('leaves out selected ids whose items are gone', () => {
    expect(publishScene({ items, rectOf, selection: ['gone'], band: null }).selectionCount).toBe(0)
  })
})

describe('videos and placeholders', () => {
  it.each([
    ['nothing on top', [], true],
    ['a picture on its ▶', [[{ assetPath: '/p/top.png' }, rect(130, 130, 40, 40)]], false],
    ['a picture beside its ▶', [[{ assetPath: '/p/top.png' }, rect(0, 0, 40, 40)]], true],
    ['a picture not shown yet on its ▶', [[{ assetPath: '/p/top.png', shown: false }, rect(130, 130, 40, 40)]], true],
  ] as [string, [Partial<Fields>, Rect][], boolean][])('a video with %s has a play button: %s', (_, above, button) => {
    const { items, rectOf } = sceneOf([[{ assetPath: '/p/clip.mp4', mediaType: 'video' }, rect(100, 100)], ...above])
    expect(publishScene({ items, rectOf, selection: [], band: null }).videoFrames).toEqual([
      { assetPath: '/p/clip.mp4', frame: rect(100, 100), playButton: button },
    ])
  })

  it('a picture below a video does not cover its ▶', () => {
    const { items, rectOf } = sceneOf([
      [{ assetPath: '/p/under.png' }, rect(100, 100)],
      [{ assetPath: '/p/clip.mp4', mediaType: 'video' }, rect(100, 100)],
    ])
    expect(publishScene({ items, rectOf, selection: [], band: null }).videoFrames[0].playButton).toBe(true)
  })

  it('lists the placeholders with their task and status', () => {
    const generating = { parentTaskId: 'root', childTaskId: 't1', typeLabel: 'Main image', status: '' }
    const { items, rectOf } = sceneOf([[{ assetPath: 'generating://t1', generating }, rect(5, 5)]])
    expect(publishScene({ items, rectOf, selection: [], band: null }).generatingFrames).toEqual([
      { childTaskId: 't1', typeLabel: 'Main image', status: 'pending', frame: rect(5, 5) },
    ])
  })
})

describe('measuring', () => {
  it.each([
    ['nothing selected', 0, 0],
    ['one item selected', 1, 1],
    ['three items selected', 3, 3],
  ])('with %s measures only what it draws', (_, selectedCount, measured) => {
    const { items, rectOf } = sceneOf(Array.from({ length: 100 }, (_, index) => [{ assetPath: `/p/${index}.png` }, rect(index, 0)]))
    let calls = 0
    const counted = (id: string) => {
      calls += 1
      return rectOf(id)
    }
    publishScene({ items, rectOf: counted, selection: items.slice(0, selectedCount).map((item) => item.id), band: null })
    expect(calls).toBe(measured)
  })
})
