import { describe, expect, it } from 'vitest'
import { menuPosition } from './menuPlacement'

describe('menuPosition', () => {
  const button = { left: 100, top: 50, right: 130, bottom: 80 }
  it.each([
    ['reference on the page', { left: 0, top: 0, scrollLeft: 0, scrollTop: 200 }, 'reference', { left: 136, top: 250 }],
    ['slot on the page', { left: 0, top: 0, scrollLeft: 10, scrollTop: 0 }, 'imageSlot', { left: 110, top: 84 }],
    ['reference in a scrolled dialog', { left: 40, top: 20, scrollLeft: 0, scrollTop: 30 }, 'reference', { left: 96, top: 60 }],
    ['slot in a dialog', { left: 40, top: 20, scrollLeft: 0, scrollTop: 0 }, 'imageSlot', { left: 60, top: 64 }],
  ] as const)('%s', (_, holder, variant, expected) => {
    expect(menuPosition(button, holder, variant)).toEqual(expected)
  })
})
