import { useState, type ReactNode } from 'react'

interface Props {
  trigger: ReactNode
  // Given a close action, for content whose choices lead elsewhere.
  children: ReactNode | ((close: () => void) => ReactNode)
  className?: string
  contentClassName?: string
}

// A drop-down that opens while the pointer or the focus is inside it.
export function HoverMenu({ trigger, children, className, contentClassName }: Props) {
  const [open, setOpen] = useState(false)
  const close = () => setOpen(false)
  return (
    <div
      className={['hover-menu', className].filter(Boolean).join(' ')}
      onMouseEnter={() => setOpen(true)}
      onMouseLeave={() => setOpen(false)}
      onFocus={() => setOpen(true)}
      onBlur={(event) => {
        if (!event.currentTarget.contains(event.relatedTarget as Node | null)) setOpen(false)
      }}
    >
      {trigger}
      {open && (
        <div className={['hover-menu-content', contentClassName].filter(Boolean).join(' ')}>
          {typeof children === 'function' ? children(close) : children}
        </div>
      )}
    </div>
  )
}
