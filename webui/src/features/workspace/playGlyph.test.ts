import { describe, expect, it } from 'vitest'
import { isOnPlayGlyph, playGlyphSquare } from './playGlyph'

const frame = { x: 100, y: 200, width: 300, height: 100 }

describe('the play glyph', () => {
  it.each([
    [{ x: 250, y: 250 }, true],
    [{ x: 272, y: 250 }, true],
    [{ x: 266, y: 266 }, false],
    [{ x: 273, y: 250 }, false],
    [{ x: 110, y: 210 }, false],
  ])('holds %j: %s', (point, on) => {
    expect(isOnPlayGlyph(frame, point)).toBe(on)
  })

  it('takes a 44-pixel square about the item centre', () => {
    expect(playGlyphSquare(frame)).toEqual({ x: 228, y: 228, width: 44, height: 44 })
  })
})
