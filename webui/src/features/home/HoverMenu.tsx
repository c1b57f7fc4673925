import { useState, type ReactNode } from 'react'

interface Props {
  trigger: ReactNode
  children: ReactNode
  className?: string
  contentClassName?: string
}

// A drop-down that opens while the pointer or the focus is inside it.
export function HoverMenu({ trigger, children, className, contentClassName }: Props) {
  const [open, setOpen] = useState(false)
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
      {open && <div className={['hover-menu-content', contentClassName].filter(Boolean).join(' ')}>{children}</div>}
    </div>
  )
}
