import { describe, expect, it } from 'vitest'
import type { Point } from './geometry'
import { groupDragPositions, type GroupDrag } from './gestures'

const drag: GroupDrag<string> = {
  start: { x: 200, y: 200 },
  origins: new Map([
    ['red', { x: 100, y: 100 }],
    ['green', { x: 400, y: 100 }],
  ]),
}

// The moves a pointer sends from the press to `end` in `steps` equal steps.
const moves = (from: Point, end: Point, steps: number): Point[] =>
  Array.from({ length: steps }, (_, index) => ({
    x: from.x + ((end.x - from.x) * (index + 1)) / steps,
    y: from.y + ((end.y - from.y) * (index + 1)) / steps,
  }))

describe('group drag', () => {
  it.each([
    ['twelve moves', 12, 1, { red: { x: 150, y: 130 }, green: { x: 450, y: 130 } }],
    ['one coalesced move', 1, 1, { red: { x: 150, y: 130 }, green: { x: 450, y: 130 } }],
    ['three moves at zoom 2', 3, 2, { red: { x: 125, y: 115 }, green: { x: 425, y: 115 } }],
  ])('with %s by (+50, +30) moves every item by the travel over the zoom', (_, steps, zoom, want) => {
    let positions = new Map(drag.origins)
    for (const pointer of moves(drag.start, { x: 250, y: 230 }, steps)) positions = groupDragPositions(drag, pointer, zoom)
    expect(Object.fromEntries(positions)).toEqual(want)
  })

  it('stays anchored at the press whatever the first move was', () => {
    const first = groupDragPositions(drag, { x: 240, y: 220 }, 1)
    expect(first.get('red')).toEqual({ x: 140, y: 120 })
    expect(groupDragPositions(drag, { x: 200, y: 200 }, 1)).toEqual(drag.origins)
  })
})
