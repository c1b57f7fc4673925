// The item menu's frame: a backdrop that closes it, the box kept inside the
// window, and submenus that open beside their entry where there is room.
import { useLayoutEffect, useRef, useState, type ReactNode } from 'react'
import { menuPlacement, submenuPlacement } from './overlayPlacement'

const windowSize = () => ({ width: window.innerWidth, height: window.innerHeight })

export function CanvasMenuBox(props: {
  // The pointer, in pixels of the canvas element that holds the menu.
  at: { x: number; y: number }
  container: () => HTMLElement | null
  onClose(): void
  children: ReactNode
}) {
  const box = useRef<HTMLDivElement | null>(null)
  const container = useRef(props.container)
  container.current = props.container
  const [place, setPlace] = useState<{ left: number; top: number } | null>(null)
  const { x, y } = props.at
  useLayoutEffect(() => {
    const element = box.current
    if (!element) return
    const bounds = container.current()?.getBoundingClientRect() ?? { left: 0, top: 0 }
    const size = { width: element.offsetWidth, height: element.offsetHeight }
    const onScreen = menuPlacement({ x: bounds.left + x, y: bounds.top + y }, size, windowSize())
    setPlace({ left: onScreen.left - bounds.left, top: onScreen.top - bounds.top })
  }, [x, y])
  return (
    <>
      <div
        className="workspace-menu-backdrop"
        onPointerDown={(event) => {
          event.stopPropagation()
          props.onClose()
        }}
        onContextMenu={(event) => {
          event.preventDefault()
          event.stopPropagation()
          props.onClose()
        }}
      />
      <div ref={box} role="menu" className="workspace-menu" style={place ?? { left: x, top: y, visibility: 'hidden' }}>
        {props.children}
      </div>
    </>
  )
}

export function CanvasSubmenu(props: { label: string; open: boolean; onOpen(): void; onClose(): void; children: ReactNode }) {
  const entry = useRef<HTMLDivElement | null>(null)
  const list = useRef<HTMLDivElement | null>(null)
  const [place, setPlace] = useState<{ side: 'right' | 'left'; shiftUp: number } | null>(null)
  useLayoutEffect(() => {
    if (!props.open || !entry.current || !list.current) return
    const rect = entry.current.getBoundingClientRect()
    const size = { width: list.current.offsetWidth, height: list.current.offsetHeight }
    setPlace(submenuPlacement({ x: rect.left, y: rect.top, width: rect.width, height: rect.height }, size, windowSize()))
  }, [props.open])
  return (
    <div ref={entry} className="workspace-menu-sub" onPointerEnter={props.onOpen} onPointerLeave={props.onClose}>
      <button type="button" role="menuitem" aria-haspopup="menu" className="workspace-menu-item">
        {props.label}
      </button>
      {props.open && (
        <div
          ref={list}
          role="menu"
          className={`workspace-menu workspace-submenu${place?.side === 'left' ? ' workspace-submenu-left' : ''}`}
          style={place ? { top: -place.shiftUp } : { visibility: 'hidden' }}
        >
          {props.children}
        </div>
      )}
    </div>
  )
}
