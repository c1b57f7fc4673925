import { useEffect, useRef, type ReactNode } from 'react'

// A menu at the pointer; Escape, a press outside it (which does nothing else),
// a window resize or any scroll close it.
export function ContextMenu({ x, y, onClose, children }: { x: number; y: number; onClose: () => void; children: ReactNode }) {
  const ref = useRef<HTMLDivElement>(null)
  const close = useRef(onClose)
  close.current = onClose

  useEffect(() => {
    const dismiss = () => close.current()
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape') dismiss()
    }
    const onPress = (event: PointerEvent | MouseEvent) => {
      if (ref.current?.contains(event.target as Node)) return
      event.preventDefault()
      event.stopPropagation()
      dismiss()
    }
    window.addEventListener('keydown', onKey)
    window.addEventListener('mousedown', onPress, true)
    window.addEventListener('resize', dismiss)
    window.addEventListener('scroll', dismiss, true)
    return () => {
      window.removeEventListener('keydown', onKey)
      window.removeEventListener('mousedown', onPress, true)
      window.removeEventListener('resize', dismiss)
      window.removeEventListener('scroll', dismiss, true)
    }
  }, [])

  return (
    <div ref={ref} className="library-menu" role="menu" style={{ left: x, top: y }}>
      {children}
    </div>
  )
}

export function MenuItem({ label, disabled, onSelect }: { label: string; disabled?: boolean; onSelect: () => void }) {
  return (
    <button type="button" role="menuitem" className="library-menu-item" disabled={disabled} onClick={onSelect}>
      {label}
    </button>
  )
}
