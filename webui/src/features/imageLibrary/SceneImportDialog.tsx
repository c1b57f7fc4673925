import { ImagePlus, X } from 'lucide-react'
import { useState } from 'react'
import { useTranslation } from 'react-i18next'
import { toast } from 'sonner'
import { ipc, toAssetUrl } from '../../shared/ipc'
import { defaultImageExtensions } from '../../shared/media/mediaFiles'
import { pickAndValidateFiles } from '../../shared/media/pickFiles'
import { DialogFrame } from '../../shared/ui/DialogFrame'
import { failureText } from '../libraries/libraryModel'
import { BusyDialogActions } from '../libraries/TaggedLibraryFrame'
import { sceneImageMaxBytes } from './imageLibrary'

interface Props {
  open: boolean
  onOpenChange: (open: boolean) => void
  onImported: () => void
}

// Imports a local picture as a finished scene.
export function SceneImportDialog({ open, onOpenChange, onImported }: Props) {
  const { t } = useTranslation()
  const [name, setName] = useState('')
  const [path, setPath] = useState('')
  const [busy, setBusy] = useState(false)

  const reset = () => {
    setName('')
    setPath('')
    setBusy(false)
  }
  const close = (next: boolean) => {
    if (next || busy) return
    reset()
    onOpenChange(false)
  }

  const pick = async () => {
    try {
      const result = await pickAndValidateFiles(
        { multiple: false, filterName: t('task.imageSelect.imagesFilter'), extensions: defaultImageExtensions },
        sceneImageMaxBytes,
      )
      if (!result || result.picked !== 1) return
      const first = result.accepted[0]
      if (!first) return void toast.warning(t('task.imageSelect.noMatchingImages'))
      setPath(first.path)
    } catch (error) {
      toast.error(failureText(error, t('task.imageSelect.pickFailed')))
    }
  }

  const confirm = async () => {
    if (!name.trim()) return void toast.error(t('sceneLibrary.enterSceneName'))
    if (!path.trim()) return void toast.error(t('sceneLibrary.pickSceneImage'))
    setBusy(true)
    try {
      await ipc.importSceneLibraryItem(name.trim(), path.trim())
      reset()
      toast.success(t('sceneLibrary.importSuccess'))
      onImported()
    } catch (error) {
      toast.error(failureText(error, t('sceneLibrary.importFailed')))
      setBusy(false)
    }
  }

  return (
    <DialogFrame open={open} onOpenChange={close} title={t('sceneLibrary.importDialogTitle')}>
      <div className="library-form">
        <label className="order-field">
          <span>{t('sceneLibrary.sceneNameLabel')} *</span>
          <input
            className="input"
            value={name}
            placeholder={t('sceneLibrary.sceneNamePlaceholder')}
            onChange={(event) => setName(event.target.value)}
          />
        </label>
        <div className="order-field">
          <span>{t('sceneLibrary.sceneImageLabel')} *</span>
          <span className="hint">
            {t('task.imageSelect.supportedFormats', { formats: t('task.imageSelect.commonImageFormats') })}
          </span>
          {path ? (
            <div className="library-cover" title={path}>
              <img src={toAssetUrl(path)} alt="" />
              <button
                type="button"
                className="icon-button library-badge"
                aria-label={t('task.imageSelect.removeAndRepickAria')}
                onClick={() => setPath('')}
              >
                <X size={14} aria-hidden />
              </button>
            </div>
          ) : (
            <button
              type="button"
              className="library-cover"
              aria-label={t('sceneLibrary.pickSceneImageAria')}
              onClick={() => void pick()}
            >
              <ImagePlus size={28} aria-hidden />
            </button>
          )}
        </div>
      </div>
      <BusyDialogActions busy={busy} onCancel={() => close(false)}>
        <button type="button" className="button button-primary" disabled={busy} onClick={() => void confirm()}>
          {busy ? t('sceneLibrary.importing') : t('sceneLibrary.confirmImport')}
        </button>
      </BusyDialogActions>
    </DialogFrame>
  )
}
