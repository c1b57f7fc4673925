// Where a floating panel beside the selected item sits on the screen: to the
// item's right when it fits, else to its left, kept inside the window and
// below the page header.
import type { CanvasFrame } from '../../../shared/tasks/tasksCreated'

export const textEditPanelSize = { width: 312, height: 500 }
export const promptBarSize = { width: 360, height: 420 }
// Before the first placement.
export const initialPanelPosition = { left: 24, top: 72 }

const margin = 12
const headerGap = 8
const bottomGap = 16
const fallbackHeaderBottom = 56

export function placePanel(
  frame: CanvasFrame,
  canvasRect: { left: number; top: number },
  window: { width: number; height: number },
  headerBottom: number | null,
  panel: { width: number; height: number },
): { left: number; top: number } {
  let left = canvasRect.left + frame.x + frame.width + margin
  if (left + panel.width > window.width - margin) left = canvasRect.left + frame.x - panel.width - margin
  left = Math.min(Math.max(left, margin), window.width - panel.width - margin)
  const minTop = (headerBottom ?? fallbackHeaderBottom) + headerGap
  const top = Math.min(Math.max(minTop, canvasRect.top + frame.y), Math.max(minTop, window.height - panel.height - bottomGap))
  return { left, top }
}
