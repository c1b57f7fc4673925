import { describe, expect, it } from 'vitest'
import { menuPlacement, submenuPlacement, toolBarPlacement } from './overlayPlacement'

const canvas = { width: 1000, height: 700 }
const bar = { width: 400, height: 40 }

describe('the tool bar', () => {
  it.each([
    ['above an item with room above', { x: 300, y: 200, width: 200, height: 100 }, { left: 200, top: 124, side: 'above' }],
    ['below an item in the top row', { x: 300, y: 20, width: 200, height: 100 }, { left: 200, top: 132, side: 'below' }],
    ['below an item partly above the canvas', { x: 300, y: -60, width: 200, height: 100 }, { left: 200, top: 52, side: 'below' }],
    ['at the top edge over an item taller than the canvas', { x: 300, y: -100, width: 200, height: 900 }, { left: 200, top: 8, side: 'above' }],
    ['inside the left edge', { x: -150, y: 300, width: 200, height: 100 }, { left: 8, top: 224, side: 'above' }],
    ['inside the right edge', { x: 900, y: 300, width: 200, height: 100 }, { left: 592, top: 224, side: 'above' }],
  ])('sits %s', (_, item, want) => {
    expect(toolBarPlacement(item, canvas, bar)).toEqual(want)
  })
})

describe('a menu', () => {
  const window = { width: 1440, height: 900 }
  const menu = { width: 200, height: 300 }
  it.each([
    ['opens at the point with room', { x: 100, y: 100 }, { left: 100, top: 100 }],
    ['opens upwards near the bottom', { x: 100, y: 800 }, { left: 100, top: 500 }],
    ['opens to the left near the right edge', { x: 1400, y: 100 }, { left: 1200, top: 100 }],
    ['opens up and left in the corner', { x: 1400, y: 850 }, { left: 1200, top: 550 }],
  ])('%s', (_, at, want) => {
    expect(menuPlacement(at, menu, window)).toEqual(want)
  })

  it('is pushed inside a window too short for it either way', () => {
    expect(menuPlacement({ x: 100, y: 150 }, { width: 200, height: 280 }, { width: 1440, height: 300 })).toEqual({ left: 100, top: 12 })
  })
})

describe('a submenu', () => {
  const window = { width: 1440, height: 900 }
  it.each([
    ['right of an entry with room', { x: 100, y: 100, width: 180, height: 30 }, { side: 'right', shiftUp: 0 }],
    ['left of an entry near the right edge', { x: 1200, y: 100, width: 180, height: 30 }, { side: 'left', shiftUp: 0 }],
    ['lifted near the bottom', { x: 100, y: 800, width: 180, height: 30 }, { side: 'right', shiftUp: 158 }],
  ])('opens %s', (_, entry, want) => {
    expect(submenuPlacement(entry, { width: 220, height: 250 }, window)).toEqual(want)
  })
})
