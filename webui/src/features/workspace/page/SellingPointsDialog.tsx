// "Edit selling points": one row per point, at most 30 rows, saved joined by
// "；" when the whole stays within 200 characters.
import { Trash2 } from 'lucide-react'
import { useEffect, useState } from 'react'
import { useTranslation } from 'react-i18next'
import { toast } from 'sonner'
import { errorMessageOf } from '../dialogs/kit/submitSteps'
import { DialogFrame } from '../../../shared/ui/DialogFrame'
import { joinSellingPoints, maxSellingPointRows, maxSellingPointsLength, sellingPointRows, withoutRow } from './sellingPoints'

export interface SellingPointsDialogProps {
  open: boolean
  onOpenChange: (open: boolean) => void
  sellingPoints: string
  // Stores the joined text; a rejection keeps the dialog open.
  onSave: (joined: string) => Promise<void>
}

export function SellingPointsDialog({ open, onOpenChange, sellingPoints, onSave }: SellingPointsDialogProps) {
  const { t } = useTranslation()
  const [rows, setRows] = useState<string[]>([''])
  const [saving, setSaving] = useState(false)

  useEffect(() => {
    if (open) setRows(sellingPointRows(sellingPoints))
  }, [open, sellingPoints])

  const save = async () => {
    const joined = joinSellingPoints(rows)
    if ([...joined].length > maxSellingPointsLength) {
      toast.error(t('productWorkspace.header.sellingPointsTooLong', { max: maxSellingPointsLength }))
      return
    }
    if (joined === joinSellingPoints(sellingPointRows(sellingPoints))) {
      onOpenChange(false)
      return
    }
    setSaving(true)
    try {
      await onSave(joined)
      onOpenChange(false)
      toast.success(t('productWorkspace.header.sellingPointsUpdated'))
    } catch (error) {
      toast.error(errorMessageOf(error, t('productWorkspace.header.sellingPointsSaveFailed')))
    } finally {
      setSaving(false)
    }
  }

  return (
    <DialogFrame
      open={open}
      onOpenChange={(next) => !saving && onOpenChange(next)}
      title={t('productWorkspace.header.editSellingPoints')}
      className="selling-points-dialog"
      closeLabel={t('common.close')}
    >
      <ol className="selling-points-rows">
        {rows.map((row, index) => (
          <li key={index}>
            <input
              className="input"
              type="text"
              value={row}
              placeholder={t('productWorkspace.header.sellingPointPlaceholder', { index: index + 1 })}
              aria-label={t('productWorkspace.header.sellingPointPlaceholder', { index: index + 1 })}
              disabled={saving}
              onChange={(event) => setRows((current) => current.map((value, at) => (at === index ? event.target.value : value)))}
            />
            <button
              type="button"
              className="icon-button"
              aria-label={t('productWorkspace.header.deleteSellingPoint', { index: index + 1 })}
              title={t('productWorkspace.header.deleteSellingPoint', { index: index + 1 })}
              disabled={saving}
              onClick={() => setRows((current) => withoutRow(current, index))}
            >
              <Trash2 size={16} aria-hidden />
            </button>
          </li>
        ))}
      </ol>
      <div className="dialog-actions">
        <button
          type="button"
          className="button"
          disabled={saving || rows.length >= maxSellingPointRows}
          onClick={() => setRows((current) => [...current, ''])}
        >
          {t('productWorkspace.header.addSellingPoint')}
        </button>
        <button type="button" className="button" disabled={saving} onClick={() => onOpenChange(false)}>
          {t('common.cancel')}
        </button>
        <button type="button" className="button button-primary" disabled={saving} onClick={() => void save()}>
          {saving ? t('productWorkspace.header.saving') : t('productWorkspace.header.save')}
        </button>
      </div>
    </DialogFrame>
  )
}
