import { describe, expect, it } from 'vitest'
import type { Point, Rect } from './geometry'
import {
  gestureStep,
  groupDragPositions,
  idleGestures,
  type ActiveTool,
  type GestureEvent,
  type GestureItem,
  type GestureScene,
  type GestureState,
  type GroupDrag,
} from './gestures'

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

// A scene at zoom 2, offset (10, 20): each item 100 × 50 at scale 1.
function sceneOf(items: { id: string; x: number; y: number; video?: boolean; shown?: boolean }[]): GestureScene {
  const zoom = 2
  const view = { x: 10, y: 20 }
  const all: GestureItem[] = items.map(({ id, x, y, video = false, shown = true }) => {
    const viewRect: Rect = { x: view.x + x * zoom, y: view.y + y * zoom, width: 100 * zoom, height: 50 * zoom }
    return { id, viewRect, x, y, width: 100, height: 50, scaleX: 1, scaleY: 1, shown, playable: video }
  })
  return { zoom, view, item: (id) => all.find((item) => item.id === id), all: () => all }
}

// a: view 10..210 × 20..120; b: 410..610 × 20..120; v (video): view 10..210 × 320..420, ▶ at (110, 370).
const scene = sceneOf([
  { id: 'a', x: 0, y: 0 },
  { id: 'b', x: 200, y: 0 },
  { id: 'v', x: 0, y: 150, video: true },
  { id: 'hidden', x: 0, y: 0, shown: false },
])

const pressAt = (point: Point, hit: string | null, extra: Partial<{ button: number; additive: boolean; tool: ActiveTool }> = {}): GestureEvent => ({
  type: 'press',
  point,
  hit,
  button: extra.button ?? 0,
  additive: extra.additive ?? false,
  tool: extra.tool ?? 'select',
})

// Runs the events in order; returns the last state and every step's effects.
function run(start: GestureState, events: GestureEvent[]) {
  let state = start
  const effects = events.map((event) => {
    const step = gestureStep(state, event, scene)
    state = step.state
    return step
  })
  return { state, effects, last: effects.at(-1)! }
}

const selected = (...ids: string[]): GestureState => ({ ...idleGestures, selection: ids })

describe('a press', () => {
  it.each([
    ['on an item selects it alone', selected('b'), pressAt({ x: 50, y: 50 }, 'a'), ['a']],
    ['on empty canvas clears the selection', selected('a', 'b'), pressAt({ x: 900, y: 900 }, null), []],
    ['on empty canvas with Ctrl keeps it', selected('a'), pressAt({ x: 900, y: 900 }, null, { additive: true }), ['a']],
    ['with Ctrl adds an item', selected('a'), pressAt({ x: 450, y: 50 }, 'b', { additive: true }), ['a', 'b']],
    ['with Ctrl takes a selected item out', selected('a', 'b'), pressAt({ x: 50, y: 50 }, 'a', { additive: true }), ['b']],
    ['on one of several selected keeps them', selected('a', 'b'), pressAt({ x: 50, y: 50 }, 'a'), ['a', 'b']],
    ['of the right button on an item outside the selection selects it', selected('a', 'b'), pressAt({ x: 50, y: 350 }, 'v', { button: 2 }), ['v']],
    ['of the right button on one of several selected keeps them', selected('a', 'b'), pressAt({ x: 50, y: 50 }, 'a', { button: 2 }), ['a', 'b']],
    ['of the right button on empty canvas clears the selection', selected('a'), pressAt({ x: 900, y: 900 }, null, { button: 2 }), []],
    ['of the middle button changes nothing', selected('a'), pressAt({ x: 450, y: 50 }, 'b', { button: 1 }), ['a']],
    ['in pan mode leaves the selection', selected('a'), pressAt({ x: 450, y: 50 }, 'b', { tool: 'pan' }), ['a']],
    ['on a video ▶ leaves the selection', selected('a'), pressAt({ x: 110, y: 370 }, 'v'), ['a']],
  ])('%s', (_, start, event, selection) => {
    expect(gestureStep(start, event, scene).state.selection).toEqual(selection)
  })
})

describe('a gesture from press to release', () => {
  it('drags one item by the travel over the zoom, once it went 3 pixels', () => {
    const { effects, state } = run(idleGestures, [
      pressAt({ x: 50, y: 50 }, 'a'),
      { type: 'move', point: { x: 52, y: 51 } },
      { type: 'move', point: { x: 70, y: 40 } },
      { type: 'release', point: { x: 70, y: 40 } },
    ])
    expect(effects[1].positions).toBeUndefined()
    expect(effects[2].positions).toEqual(new Map([['a', { x: 10, y: -5 }]]))
    expect(effects[3].emit).toBe(true)
    expect(state).toEqual({ gesture: null, selection: ['a'], band: null })
  })

  it('drags the whole selection from one of its items', () => {
    const { effects } = run(selected('a', 'b'), [pressAt({ x: 50, y: 50 }, 'b'), { type: 'move', point: { x: 150, y: 10 } }])
    expect(effects[1].positions).toEqual(
      new Map([
        ['a', { x: 50, y: -20 }],
        ['b', { x: 250, y: -20 }],
      ]),
    )
  })

  it('selects with the rubber band the shown items it touches and drops the band at the release', () => {
    const { effects, state } = run(idleGestures, [
      pressAt({ x: 0, y: 0 }, null),
      { type: 'move', point: { x: 420, y: 30 } },
      { type: 'release', point: { x: 420, y: 30 } },
    ])
    expect(effects[1].state.band).toEqual({ x: 0, y: 0, width: 420, height: 30 })
    expect(effects[1].state.selection).toEqual(['a', 'b'])
    expect(state.band).toBeNull()
    expect(state.selection).toEqual(['a', 'b'])
  })

  it('pans the view in pan mode by the travel in view pixels', () => {
    const { effects } = run(idleGestures, [pressAt({ x: 50, y: 50 }, 'a', { tool: 'pan' }), { type: 'move', point: { x: 80, y: 10 } }])
    expect(effects[1].view).toEqual({ x: 40, y: -20 })
    expect(effects[1].positions).toBeUndefined()
  })

  it('resizes the primary item from a corner, the opposite corner staying', () => {
    const { effects } = run(selected('b', 'a'), [
      { type: 'resize', corner: 'br', point: { x: 210, y: 120 } },
      { type: 'move', point: { x: 260, y: 120 } },
    ])
    // 1 + 50 · 1.6 / 100.
    expect(effects[1].resized).toEqual({ id: 'a', x: 0, y: 0, scaleX: 1.8, scaleY: 1.8 })
  })

  it.each([
    ['on the ▶', { x: 115, y: 365 }, 'v'],
    ['away from the ▶', { x: 200, y: 400 }, undefined],
  ])('plays a video when released %s', (_, end, played) => {
    const { last } = run(idleGestures, [pressAt({ x: 110, y: 370 }, 'v'), { type: 'release', point: end }])
    expect(last.play).toBe(played)
    expect(last.emit).toBe(true)
  })

  it('writes the document at every release, also without a gesture', () => {
    expect(gestureStep(idleGestures, { type: 'release', point: { x: 0, y: 0 } }, scene)).toEqual({ state: idleGestures, emit: true })
  })

  it('ends a pan when the right button goes down', () => {
    const panning = gestureStep(idleGestures, pressAt({ x: 0, y: 0 }, null, { tool: 'pan' }), scene).state
    expect(gestureStep(panning, pressAt({ x: 0, y: 0 }, null, { button: 2 }), scene).state.gesture).toBeNull()
  })
})
