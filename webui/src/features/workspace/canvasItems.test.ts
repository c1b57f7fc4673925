import { describe, expect, it } from 'vitest'
import {
  documentState,
  isFailedPlaceholder,
  isPlaceholder,
  isPlainImage,
  isPlainVideo,
  isRunningPlaceholder,
  ItemStore,
  originalSize,
  scaledRect,
  type CanvasItem,
} from './canvasItems'

type Fields = Omit<CanvasItem, 'id'>

const picture = (assetPath: string, extra: Partial<Fields> = {}): Fields => ({
  assetPath,
  assetName: assetPath.split('/').pop() ?? '',
  mediaType: 'image',
  x: 10,
  y: 20,
  scaleX: 0.5,
  scaleY: 0.5,
  width: 200,
  height: 100,
  shown: true,
  ...extra,
})

const marker = (childTaskId: string, status: string) => ({ parentTaskId: 'root', childTaskId, typeLabel: 'Main image', status })

describe('the item store', () => {
  it('keeps records by id in drawing order and changes them by replacing the record', () => {
    const store = new ItemStore()
    const red = store.add(picture('/p/red.png'))
    const blue = store.add(picture('/p/blue.png'))
    expect(red.id).not.toBe(blue.id)
    expect(store.list().map((item) => item.assetPath)).toEqual(['/p/red.png', '/p/blue.png'])

    const moved = store.update(red.id, { x: 99 })
    expect(moved).toEqual({ ...red, x: 99 })
    expect(red.x).toBe(10)
    expect(store.get(red.id)).toBe(moved)

    store.remove([red.id])
    expect(store.update(red.id, { x: 1 })).toBeNull()
    expect(store.list()).toEqual([blue])
    store.clear()
    expect(store.size).toBe(0)
  })

  it('finds items by their trimmed path and by their task, and lists the running tasks', () => {
    const store = new ItemStore()
    store.add(picture('/p/red.png'))
    const running = store.add(picture('generating://a', { generating: marker('a', 'pending') }))
    store.add(picture('generating://b', { generating: marker('b', 'failed') }))
    store.add(picture('generating://c', { generating: marker('c', 'success') }))
    expect(store.findByPath('  /p/red.png ')?.assetName).toBe('red.png')
    expect(store.findByPath('/p/none.png')).toBeNull()
    expect(store.findByTask('a')).toBe(running)
    expect(store.runningTasks()).toEqual([{ childTaskId: 'a', typeLabel: 'Main image', parentTaskId: 'root' }])
  })
})

describe('what an item is', () => {
  const store = new ItemStore()
  it.each([
    ['a picture', picture('/p/a.png'), { placeholder: false, failed: false, running: false, image: true, video: false }],
    ['a video', picture('/p/a.mp4', { mediaType: 'video' }), { placeholder: false, failed: false, running: false, image: false, video: true }],
    ['a running placeholder', picture('generating://t', { generating: marker('t', 'running') }), { placeholder: true, failed: false, running: true, image: false, video: false }],
    ['a failed placeholder', picture('generating://t', { generating: marker('t', 'failed') }), { placeholder: true, failed: true, running: false, image: false, video: false }],
    ['a task path without its marker', picture('generating://t'), { placeholder: true, failed: false, running: true, image: false, video: false }],
  ])('%s', (_, fields, want) => {
    const item = store.add(fields)
    expect({
      placeholder: isPlaceholder(item),
      failed: isFailedPlaceholder(item),
      running: isRunningPlaceholder(item),
      image: isPlainImage(item),
      video: isPlainVideo(item),
    }).toEqual(want)
  })
})

describe('an item record', () => {
  const store = new ItemStore()
  const item = store.add(picture('/p/red.png', { originWidth: 400, originHeight: 200, cropDataUrl: 'data:image/png;base64,AA' }))

  it('covers its scaled size in scene units', () => {
    expect(scaledRect(item)).toEqual({ x: 10, y: 20, width: 100, height: 50 })
  })

  it.each([
    [{ originWidth: 400, originHeight: 200 }, { width: 400, height: 200 }],
    [{ originWidth: undefined, originHeight: undefined }, null],
    [{ originWidth: 400, originHeight: 0 }, null],
  ])('with %j has the original size %j', (origin, want) => {
    expect(originalSize({ ...item, ...origin })).toEqual(want)
  })

  it('gives the document only the fields the document keeps', () => {
    expect(documentState(item)).toEqual({
      assetPath: '/p/red.png',
      assetName: 'red.png',
      mediaType: 'image',
      coverDataUrl: undefined,
      cropDataUrl: 'data:image/png;base64,AA',
      x: 10,
      y: 20,
      scaleX: 0.5,
      scaleY: 0.5,
      generating: undefined,
    })
  })
})
