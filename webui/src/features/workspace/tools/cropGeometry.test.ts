import { describe, expect, it } from 'vitest'
import {
  carryCropFrame,
  cropFrameFromPixels,
  cropOutputPath,
  dragCropFrame,
  fitCropRatio,
  initialCropFrame,
  planCrop,
  type CropDrag,
} from './cropGeometry'

const portrait = { x: 100, y: 50, width: 300, height: 600 }
const landscape = { x: 0, y: 0, width: 400, height: 200 }

describe('entering and carrying the crop frame', () => {
  it.each([
    ['a large selection is inset by 24', portrait, { x: 124, y: 74, width: 252, height: 552 }],
    ['a small one by 12 %', { x: 0, y: 0, width: 100, height: 50 }, { x: 12, y: 6, width: 76, height: 38 }],
    ['a tiny one stays 24 × 24', { x: 0, y: 0, width: 20, height: 20 }, { x: 2.4, y: 2.4, width: 24, height: 24 }],
  ])('%s', (_name, selection, expected) => {
    const frame = initialCropFrame(selection)
    for (const key of ['x', 'y', 'width', 'height'] as const) expect(frame[key]).toBeCloseTo(expected[key])
  })

  it('keeps its relative place when the selection is moved and zoomed', () => {
    const frame = { x: 150, y: 200, width: 100, height: 300 }
    const to = { x: 0, y: 0, width: 600, height: 1200 }
    expect(carryCropFrame(frame, portrait, to)).toEqual({ x: 100, y: 300, width: 200, height: 600 })
  })

  it('stays at least 24 × 24 and inside when the selection shrinks', () => {
    const frame = { x: 350, y: 600, width: 50, height: 50 }
    expect(carryCropFrame(frame, portrait, { x: 0, y: 0, width: 30, height: 60 })).toEqual({ x: 6, y: 36, width: 24, height: 24 })
  })
})

describe('dragging the crop frame', () => {
  const drag = (mode: CropDrag['mode'], startFrame = { x: 100, y: 50, width: 200, height: 100 }): CropDrag => ({
    mode,
    start: { x: 0, y: 0 },
    startFrame,
    bounds: landscape,
  })

  it.each([
    ['move is clamped inside', drag('move'), { x: 500, y: -80 }, 'free', { x: 200, y: 0, width: 200, height: 100 }],
    ['a free corner stays inside', drag('br'), { x: 300, y: 10 }, 'free', { x: 100, y: 50, width: 300, height: 110 }],
    ['a free corner keeps 24', drag('tl'), { x: 400, y: 400 }, 'free', { x: 276, y: 126, width: 24, height: 24 }],
    // |dy| outward wins and sets the width; the height follows the ratio.
    ['a ratio corner follows the larger move', drag('br'), { x: 10, y: -120 }, '1:1', { x: 100, y: 50, width: 80, height: 80 }],
    // 1:1 from the anchor (300, 150) towards the top-left: 150 rows of room.
    ['a ratio corner fits the room', drag('tl'), { x: -500, y: 0 }, '1:1', { x: 150, y: 0, width: 150, height: 150 }],
  ] as const)('%s', (_name, start, pointer, ratio, expected) => {
    expect(dragCropFrame(start, pointer, ratio)).toEqual(expected)
  })
})

describe('choosing a ratio', () => {
  it('16:9 on a portrait image is as wide as the image, centred vertically', () => {
    const frame = fitCropRatio(portrait, '16:9')!
    expect(frame.x).toBe(100)
    expect(frame.width).toBe(300)
    expect(frame.height).toBeCloseTo(168.75)
    expect(frame.y + frame.height / 2).toBeCloseTo(portrait.y + portrait.height / 2)
  })

  it.each([
    ['9:16 on a landscape image is as tall', landscape, '9:16', { x: 143.75, y: 0, width: 112.5, height: 200 }],
    ['1:1 on a landscape image', landscape, '1:1', { x: 100, y: 0, width: 200, height: 200 }],
  ] as const)('%s', (_name, selection, ratio, expected) => {
    expect(fitCropRatio(selection, ratio)).toEqual(expected)
  })

  it('free leaves the frame alone', () => {
    expect(fitCropRatio(portrait, 'free')).toBeNull()
  })
})

describe('typed pixel sizes', () => {
  const base = { sourceSize: { width: 1000, height: 2000 }, selection: portrait }

  it.each([
    ['width 0', '0', '100'],
    ['an empty height', '100', ''],
    ['a word', 'abc', '100'],
    ['a negative height', '100', '-5'],
  ])('%s is refused', (_name, widthText, heightText) => {
    expect(cropFrameFromPixels({ ...base, edited: 'width', widthText, heightText, ratio: 'free' })).toEqual({ ok: false })
  })

  it('with a ratio the edited side fixes the other, centred in the selection', () => {
    const result = cropFrameFromPixels({ ...base, edited: 'width', widthText: '600', heightText: '5', ratio: '1:1' })
    expect(result).toEqual({ ok: true, width: 600, height: 600, frame: { x: 160, y: 260, width: 180, height: 180 } })
    const byHeight = cropFrameFromPixels({ ...base, edited: 'height', widthText: '5', heightText: '901', ratio: '16:9' })
    expect(byHeight.ok && [byHeight.width, byHeight.height]).toEqual([1602, 901])
  })

  it('a frame is kept between 24 pixels and the selection', () => {
    const result = cropFrameFromPixels({ ...base, edited: 'width', widthText: '5', heightText: '99999', ratio: 'free' })
    expect(result.ok && result.frame).toEqual({ x: 238, y: 50, width: 24, height: 600 })
  })
})

describe('the crop plan', () => {
  const plan = (frame: { x: number; y: number; width: number; height: number }, naturalSize: { width: number; height: number } | null = { width: 1000, height: 2000 }) =>
    planCrop({ sourcePath: '/p/a.png', frame, selection: portrait, naturalSize, placeholder: false })

  it.each([
    ['rounds to source pixels', { x: 160, y: 260, width: 180, height: 180 }, { x: 200, y: 700, width: 600, height: 600 }],
    ['clamps a frame past the edge', { x: 399.9, y: 649.9, width: 300, height: 600 }, { x: 999, y: 1999, width: 1, height: 1 }],
    ['rounds fractional shares', { x: 100.1, y: 50, width: 100.2, height: 0.45 }, { x: 0, y: 0, width: 334, height: 2 }],
  ])('%s', (_name, frame, expected) => {
    expect(plan(frame)).toEqual({ sourcePath: '/p/a.png', ...expected })
  })

  it('uses the selection size when the natural size is unknown', () => {
    expect(plan({ x: 100, y: 50, width: 150, height: 600 }, null)).toEqual({ sourcePath: '/p/a.png', x: 0, y: 0, width: 150, height: 600 })
  })

  it('makes none for an empty frame or a placeholder', () => {
    expect(plan({ x: 100, y: 50, width: 0, height: 50 })).toBeNull()
    expect(planCrop({ sourcePath: 'generating://1', frame: portrait, selection: portrait, naturalSize: null, placeholder: true })).toBeNull()
  })
})

describe('the crop output path', () => {
  it.each([
    ['C:\\p\\Shoes\\', 'C:\\p\\Shoes\\Front.JPG', 'C:/p/Shoes/Front_crop.jpg'],
    ['/p/Shoes', '/p/Shoes/a.b.webp', '/p/Shoes/a.b_crop.webp'],
    ['/p/Shoes/', '/elsewhere/.hidden', '/p/Shoes/image_crop.hidden'],
    ['/p', '/x/noext', '/p/noext_crop.png'],
  ])('%s + %s', (dir, source, expected) => {
    expect(cropOutputPath(dir, source)).toBe(expected)
  })
})
