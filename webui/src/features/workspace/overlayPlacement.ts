// Where the tools drawn over the canvas sit so that they stay in view: the
// picture tool bar inside the visible canvas, menus inside the window.
import type { Rect } from './geometry'

export interface Size {
  width: number
  height: number
}

// The tool bar's bottom sits this far above the item, clear of its caption.
export const toolBarGapAbove = 36
const toolBarGapBelow = 12
const edge = 8

const clamp = (value: number, low: number, high: number) => Math.max(low, Math.min(value, Math.max(low, high)))

// The tool bar's corner in canvas pixels: centred above the item when it fits
// there, else below it, else along the canvas's top edge; never past a side.
export function toolBarPlacement(item: Rect, canvas: Size, bar: Size): { left: number; top: number; side: 'above' | 'below' } {
  const left = clamp(item.x + item.width / 2 - bar.width / 2, edge, canvas.width - bar.width - edge)
  const above = item.y - toolBarGapAbove - bar.height
  if (above >= edge) return { left, top: above, side: 'above' }
  const below = item.y + item.height + toolBarGapBelow
  if (below + bar.height <= canvas.height - edge) return { left, top: below, side: 'below' }
  return { left, top: edge, side: 'above' }
}

// A menu opened at a point, in window pixels: it opens to the point's lower
// right, flips to the left or upwards where the window ends, and is pushed
// back inside when it fits neither way.
export function menuPlacement(at: { x: number; y: number }, menu: Size, window: Size): { left: number; top: number } {
  const place = (start: number, size: number, room: number) => {
    if (start + size <= room - edge) return start
    if (start - size >= edge) return start - size
    return clamp(room - size - edge, edge, room - size - edge)
  }
  return { left: place(at.x, menu.width, window.width), top: place(at.y, menu.height, window.height) }
}

// A submenu beside its entry, in window pixels: right of the menu unless the
// window ends there, aligned with the entry and lifted to stay inside.
export function submenuPlacement(entry: Rect, submenu: Size, window: Size): { side: 'right' | 'left'; shiftUp: number } {
  const side = entry.x + entry.width + submenu.width <= window.width - edge || entry.x - submenu.width < edge ? 'right' : 'left'
  const overflow = entry.y + submenu.height - (window.height - edge)
  return { side, shiftUp: Math.max(0, Math.min(overflow, entry.y - edge)) }
}
