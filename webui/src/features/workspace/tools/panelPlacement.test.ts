import { describe, expect, it } from 'vitest'
import { placePanel, promptBarSize, textEditPanelSize } from './panelPlacement'

const screen = { width: 1440, height: 900 }
const canvas = { left: 0, top: 57 }

describe('placePanel', () => {
  it.each([
    // Room on the right: 12 px right of the item, level with its top.
    [{ x: 100, y: 100, width: 300, height: 200 }, canvas, screen, 57, textEditPanelSize, { left: 412, top: 157 }],
    // No room on the right: 12 px left of the item.
    [{ x: 1000, y: 100, width: 300, height: 200 }, canvas, screen, 57, textEditPanelSize, { left: 676, top: 157 }],
    // No room on either side: clamped to 12 from the left edge.
    [{ x: 200, y: 100, width: 1100, height: 200 }, canvas, screen, 57, promptBarSize, { left: 12, top: 157 }],
    // Window narrower than the panel: the right clamp wins.
    [{ x: 0, y: 0, width: 10, height: 10 }, canvas, { width: 300, height: 900 }, 57, promptBarSize, { left: -72, top: 65 }],
    // Item above the header: below the header; no header found counts 56.
    [{ x: 100, y: -400, width: 100, height: 100 }, canvas, screen, 57, promptBarSize, { left: 212, top: 65 }],
    [{ x: 100, y: -400, width: 100, height: 100 }, canvas, screen, null, promptBarSize, { left: 212, top: 64 }],
    // Item low on the screen: the panel's bottom stays 16 above the window's.
    [{ x: 100, y: 700, width: 100, height: 100 }, canvas, screen, 57, textEditPanelSize, { left: 212, top: 384 }],
    // Window lower than the panel: the header limit wins.
    [{ x: 100, y: 300, width: 100, height: 100 }, canvas, { width: 1440, height: 400 }, 57, textEditPanelSize, { left: 212, top: 65 }],
  ])('places beside %j (canvas %j, window %j, header %j, panel %j) at %j', (frame, rect, window, header, panel, want) => {
    expect(placePanel(frame, rect, window, header, panel)).toEqual(want)
  })
})
