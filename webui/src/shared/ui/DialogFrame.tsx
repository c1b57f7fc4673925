import * as Dialog from '@radix-ui/react-dialog'
import { X } from 'lucide-react'
import type { ReactNode } from 'react'

export interface DialogFrameProps {
  open: boolean
  onOpenChange: (open: boolean) => void
  title: ReactNode
  // Named for assistive technology only, not shown.
  titleHidden?: boolean
  // Read out with the title; without one the dialog names no description.
  description?: ReactNode
  // Classes beside `dialog` on the content box.
  className?: string
  // The label of a close button in the corner; none without it.
  closeLabel?: string
  children: ReactNode
}

// A modal dialog: overlay, content box, title and optional description.
export function DialogFrame({ open, onOpenChange, title, titleHidden, description, className, closeLabel, children }: DialogFrameProps) {
  return (
    <Dialog.Root open={open} onOpenChange={onOpenChange}>
      <Dialog.Portal>
        <Dialog.Overlay className="dialog-overlay" />
        <Dialog.Content
          className={className ? `dialog ${className}` : 'dialog'}
          {...(description === undefined ? { 'aria-describedby': undefined } : {})}
        >
          {closeLabel !== undefined && (
            <Dialog.Close asChild>
              <button type="button" className="icon-button dialog-close" aria-label={closeLabel}>
                <X size={18} aria-hidden />
              </button>
            </Dialog.Close>
          )}
          <Dialog.Title className={titleHidden ? 'visually-hidden' : 'dialog-title'}>{title}</Dialog.Title>
          {description !== undefined && <Dialog.Description className="dialog-description">{description}</Dialog.Description>}
          {children}
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  )
}

// The action row of a dialog: a button that closes it, then the others.
export function DialogActions({ closeLabel, children }: { closeLabel: string; children?: ReactNode }) {
  return (
    <div className="dialog-actions">
      <Dialog.Close asChild>
        <button type="button" className="button">
          {closeLabel}
        </button>
      </Dialog.Close>
      {children}
    </div>
  )
}
