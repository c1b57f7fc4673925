import type { ReactNode } from 'react'
import './StatusBadge.css'

export type StatusBadgeVariant = 'secondary' | 'outline' | 'warning' | 'success' | 'destructive'

interface Props {
  variant?: StatusBadgeVariant
  className?: string
  title?: string
  children: ReactNode
}

export function StatusBadge({ variant = 'secondary', className, title, children }: Props) {
  const classes = ['status-badge', `status-badge--${variant}`, className].filter(Boolean).join(' ')
  return (
    <span className={classes} data-variant={variant} title={title}>
      {children}
    </span>
  )
}
