// Where the add menu opens, in the coordinates of the element that holds it
// (an enclosing dialog, else the page).
export interface Box {
  left: number
  top: number
  right: number
  bottom: number
}

// The holder's padding-box origin on screen and how far it is scrolled.
export interface Holder {
  left: number
  top: number
  scrollLeft: number
  scrollTop: number
}

export type AddMenuVariant = 'imageSlot' | 'reference'

// The reference button's menu opens to its right (6 px gap, tops aligned),
// the slot's below it (4 px gap).
export function menuPosition(button: Box, holder: Holder, variant: AddMenuVariant): { left: number; top: number } {
  const x = (screen: number) => screen - holder.left + holder.scrollLeft
  const y = (screen: number) => screen - holder.top + holder.scrollTop
  return variant === 'reference' ? { left: x(button.right + 6), top: y(button.top) } : { left: x(button.left), top: y(button.bottom + 4) }
}

export function holderOf(element: HTMLElement): { node: HTMLElement; holder: Holder } {
  const dialog = element.closest<HTMLElement>('[role="dialog"]')
  if (!dialog) return { node: document.body, holder: { left: 0, top: 0, scrollLeft: window.scrollX, scrollTop: window.scrollY } }
  const rect = dialog.getBoundingClientRect()
  return {
    node: dialog,
    holder: { left: rect.left + dialog.clientLeft, top: rect.top + dialog.clientTop, scrollLeft: dialog.scrollLeft, scrollTop: dialog.scrollTop },
  }
}
