import type { ReactNode } from 'react'

interface Props {
  children: ReactNode
  className?: string
}

const join = (base: string, extra?: string) => (extra ? `${base} ${extra}` : base)

export const Card = ({ children, className }: Props) => <div className={join('card', className)}>{children}</div>
export const CardHeader = ({ children, className }: Props) => <div className={join('card-header', className)}>{children}</div>
export const CardTitle = ({ children, className }: Props) => <h3 className={join('card-title', className)}>{children}</h3>
export const CardDescription = ({ children, className }: Props) => (
  <p className={join('card-description', className)}>{children}</p>
)
export const CardContent = ({ children, className }: Props) => <div className={join('card-content', className)}>{children}</div>
