import { DialogActions, DialogFrame } from './DialogFrame'

interface Props {
  open: boolean
  title: string
  description: string
  cancelLabel: string
  confirmLabel: string
  onOpenChange: (open: boolean) => void
  onConfirm: () => void
}

export function ConfirmDialog({ open, title, description, cancelLabel, confirmLabel, onOpenChange, onConfirm }: Props) {
  return (
    <DialogFrame open={open} onOpenChange={onOpenChange} title={title} description={description} className="dialog-small">
      <DialogActions closeLabel={cancelLabel}>
        <button
          type="button"
          className="button button-danger"
          onClick={() => {
            onConfirm()
            onOpenChange(false)
          }}
        >
          {confirmLabel}
        </button>
      </DialogActions>
    </DialogFrame>
  )
}
