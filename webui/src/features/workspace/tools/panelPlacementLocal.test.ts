import { describe, expect, it } from 'vitest'
import { placePanel } from './panelPlacementLocal'

const window = { width: 1200, height: 800 }
const canvas = { left: 0, top: 60 }
const panel = { width: 312, height: 500 }

describe('placePanel', () => {
  it.each<[string, { x: number; y: number; width: number; height: number }, number | null, { left: number; top: number }]>([
    ['right of the frame', { x: 100, y: 100, width: 200, height: 200 }, 56, { left: 312, top: 160 }],
    ['left of the frame when the right side has no room', { x: 700, y: 100, width: 300, height: 200 }, 56, { left: 376, top: 160 }],
    ['clamped into the window when neither side has room', { x: 100, y: 100, width: 1000, height: 200 }, 56, { left: 12, top: 160 }],
    ['clamped on the right', { x: 850, y: 100, width: 200, height: 200 }, 56, { left: 526, top: 160 }],
    ['not above the header', { x: 100, y: -300, width: 200, height: 200 }, 100, { left: 312, top: 108 }],
    ['56 when the header is unknown', { x: 100, y: -300, width: 200, height: 200 }, null, { left: 312, top: 64 }],
    ['not below the window', { x: 100, y: 600, width: 200, height: 200 }, 56, { left: 312, top: 284 }],
  ])('%s', (_name, frame, header, place) => {
    expect(placePanel(frame, canvas, window, header, panel)).toEqual(place)
  })

  it('keeps below the header in a window lower than the panel', () => {
    expect(placePanel({ x: 0, y: 0, width: 10, height: 10 }, canvas, { width: 1200, height: 300 }, 56, panel).top).toBe(64)
  })
})
