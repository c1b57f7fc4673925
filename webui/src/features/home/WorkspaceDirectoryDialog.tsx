import { FolderOpen } from 'lucide-react'
import { useEffect, useState } from 'react'
import { useTranslation } from 'react-i18next'
import { toast } from 'sonner'
import { localizeBackendError } from '../../shared/i18n/backendMessages'
import { insideDesktopShell, ipc } from '../../shared/ipc'
import { DialogFrame } from '../../shared/ui/DialogFrame'
import { TypedWorkspaceField } from '../startup/TypedWorkspaceField'
import { pickWorkspaceDirectory } from '../startup/workspaceDirectory'

interface Props {
  open: boolean
  onOpenChange: (open: boolean) => void
}

export function WorkspaceDirectoryDialog({ open, onOpenChange }: Props) {
  const { t } = useTranslation()
  const [current, setCurrent] = useState<string | null>(null)
  const [chosen, setChosen] = useState<string | null>(null)
  const [loading, setLoading] = useState(false)
  const [picking, setPicking] = useState(false)
  const [saving, setSaving] = useState(false)
  const typed = !insideDesktopShell()

  useEffect(() => {
    if (!open) {
      setChosen(null)
      return
    }
    let alive = true
    setLoading(true)
    ipc
      .getWorkspaceDirectory()
      .then((folder) => alive && setCurrent(folder?.trim() ? folder : null))
      .catch(() => {
        if (!alive) return
        setCurrent(null)
        toast.error(t('system.workspace.readFailed'))
      })
      .finally(() => alive && setLoading(false))
    return () => {
      alive = false
    }
  }, [open, t])

  const pending = chosen !== null && chosen !== '' && chosen !== current

  const pick = async () => {
    if (picking || saving) return
    setPicking(true)
    try {
      const folder = await pickWorkspaceDirectory()
      if (folder !== null) setChosen(folder)
    } catch (failure) {
      toast.error(localizeBackendError(failure, t('system.workspace.pickFailed')))
    } finally {
      setPicking(false)
    }
  }

  const confirm = async () => {
    if (!pending || saving) return
    setSaving(true)
    try {
      setCurrent(await ipc.setWorkspaceDirectory(chosen))
      setChosen(null)
      toast.success(t('system.workspace.updateSuccess'))
      onOpenChange(false)
    } catch (failure) {
      toast.error(localizeBackendError(failure, t('system.workspace.saveFailed')))
    } finally {
      setSaving(false)
    }
  }

  return (
    <DialogFrame
      open={open}
      onOpenChange={onOpenChange}
      title={t('system.workspace.title')}
      description={t('system.workspace.dialogDescription')}
      className="workspace-dialog"
    >
      <div className="folder-block">
        <p className="hint">{t('system.workspace.currentLabel')}</p>
        <p className="path-cell" title={current ?? undefined} data-testid="workspace-current">
          {loading ? t('common.loading') : (current ?? t('system.workspace.notSetYet'))}
        </p>
      </div>
      <div className="folder-block">
        <p className="hint">{t('system.workspace.newDirectoryLabel')}</p>
        {typed ? (
          <TypedWorkspaceField
            label={t('system.workspace.typedPathLabel')}
            value={chosen ?? ''}
            disabled={saving}
            onChange={setChosen}
          />
        ) : (
          <>
            <p className="path-cell">{chosen ?? t('system.workspace.selectNewHint')}</p>
            <button type="button" className="button" disabled={picking || saving || loading} onClick={() => void pick()}>
              <FolderOpen size={14} aria-hidden />
              {picking ? t('system.workspace.picking') : t('system.workspace.pickNewDirectory')}
            </button>
          </>
        )}
      </div>
      <div className="dialog-actions">
        <button type="button" className="button" disabled={saving} onClick={() => onOpenChange(false)}>
          {t('common.cancel')}
        </button>
        <button type="button" className="button button-primary" disabled={!pending || saving} onClick={() => void confirm()}>
          {saving ? t('system.workspace.saving') : t('common.confirm')}
        </button>
      </div>
    </DialogFrame>
  )
}
