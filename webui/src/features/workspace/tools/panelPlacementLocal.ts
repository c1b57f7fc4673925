// Where a floating panel sits beside the selected item: right of it, else left
// of it, kept inside the window and below the page header.

export interface PanelFrame {
  x: number
  y: number
  width: number
  height: number
}

const margin = 12
const headerGap = 8
const bottomGap = 16
const defaultHeaderBottom = 56

// The place of a panel before its first computation.
export const initialPanelPlace = { left: 24, top: 72 }

// `frame` is in view pixels relative to the canvas, whose page position is `canvasRect`.
export function placePanel(
  frame: PanelFrame,
  canvasRect: { left: number; top: number },
  window: { width: number; height: number },
  headerBottom: number | null,
  panel: { width: number; height: number },
): { left: number; top: number } {
  let left = canvasRect.left + frame.x + frame.width + margin
  if (left + panel.width > window.width - margin) left = canvasRect.left + frame.x - panel.width - margin
  left = Math.min(Math.max(left, margin), window.width - panel.width - margin)
  const minimumTop = (headerBottom ?? defaultHeaderBottom) + headerGap
  const top = Math.min(Math.max(minimumTop, canvasRect.top + frame.y), Math.max(minimumTop, window.height - panel.height - bottomGap))
  return { left, top }
}
