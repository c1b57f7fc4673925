// Deleting the selected items: the confirmation, which names the files it
// would delete with them (only those inside the product's folder), and the
// removal from the scene and, when asked, from the disk.
import { useCallback, useState, type ReactNode } from 'react'
import { useTranslation } from 'react-i18next'
import { toast } from 'sonner'
import { ipc } from '../../shared/ipc'
import { DialogFrame } from '../../shared/ui/DialogFrame'
import { deletionFiles, pathInsideFolder, type DeletionFiles } from './deleteFiles'
import type { WorkspaceScene } from './useWorkspaceCanvas'

interface DeleteState extends DeletionFiles {
  count: number
  deleting: boolean
}

export interface CanvasDelete {
  // Asks about the selection; refuses an empty one and running placeholders.
  request(): void
  dialog: ReactNode
}

export function useCanvasDelete(a: {
  scene: WorkspaceScene
  productDir: string
  // The asset paths that left the scene.
  onRemoved(paths: ReadonlySet<string>): void
}): CanvasDelete {
  const { t } = useTranslation()
  const { scene, productDir, onRemoved } = a
  const [state, setState] = useState<DeleteState | null>(null)

  const request = useCallback(() => {
    const count = scene.getSelectedItems().length
    if (count === 0) {
      toast.error(t('productWorkspace.canvas.selectToDelete'))
      return
    }
    if (scene.hasNonDeletableGeneratingSelection()) {
      toast.warning(t('productWorkspace.canvas.cannotDeleteGenerating'))
      return
    }
    const paths = scene.getSelectedAssets().map((item) => item.assetPath)
    setState({ count, ...deletionFiles(paths, productDir), deleting: false })
  }, [productDir, scene, t])

  const confirm = async (withFiles: boolean) => {
    const items = scene.getSelectedItems()
    if (items.length === 0) {
      setState(null)
      toast.error(t('productWorkspace.canvas.selectToDelete'))
      return
    }
    const { deletable } = deletionFiles(
      items.map((item) => item.assetPath),
      productDir,
    )
    scene.removeItems(items.map((item) => item.id))
    onRemoved(new Set(items.map((item) => item.assetPath)))
    let failures = 0
    if (withFiles && deletable.length > 0) {
      setState((current) => (current ? { ...current, deleting: true } : current))
      const folder = productDir.trim()
      const outcomes = await Promise.allSettled(deletable.map((file) => ipc.removeFileIfExists(file, folder)))
      failures = outcomes.filter((outcome) => outcome.status === 'rejected').length
    }
    scene.emit('interaction')
    setState(null)
    if (failures > 0) toast.warning(t('productWorkspace.canvas.removedFromCanvas'))
    else toast.success(t('productWorkspace.canvas.selectedDeleted'))
  }

  const description = state
    ? [
        state.count > 1 ? t('productWorkspace.canvas.deletingCount', { count: state.count }) : t('productWorkspace.canvas.deletingOne'),
        state.deletable.length > 0
          ? t('productWorkspace.canvas.fileQuestionWithUndo', {
              question:
                state.deletable.length > 1
                  ? t('productWorkspace.canvas.alsoDeleteFiles', { count: state.deletable.length })
                  : t('productWorkspace.canvas.alsoDeleteFile'),
              undo: t('productWorkspace.canvas.cannotUndo'),
            })
          : t('productWorkspace.canvas.noLocalFiles'),
        ...(state.kept.length > 0 ? [t('productWorkspace.canvas.filesKeptOutside', { count: state.kept.length })] : []),
      ].join(' ')
    : ''

  const dialog = (
    <DialogFrame
      open={state !== null}
      onOpenChange={(open) => {
        if (!open && !state?.deleting) setState(null)
      }}
      title={t('productWorkspace.canvas.confirmDeleteTitle')}
      description={description}
      className="dialog-small"
    >
      {state && state.deletable.length > 0 && (
        <ul className="workspace-delete-files" aria-label={t('productWorkspace.canvas.filesToDelete')}>
          {state.deletable.map((file) => (
            <li key={file} title={file}>
              {pathInsideFolder(file, productDir)}
            </li>
          ))}
        </ul>
      )}
      <div className="dialog-actions">
        <button type="button" className="button" disabled={state?.deleting} onClick={() => setState(null)}>
          {t('productWorkspace.canvas.cancel')}
        </button>
        <button type="button" className="button" disabled={state?.deleting} onClick={() => void confirm(false)}>
          {t('productWorkspace.canvas.deleteItems')}
        </button>
        <button
          type="button"
          className="button button-danger"
          disabled={state?.deleting || (state?.deletable.length ?? 0) === 0}
          onClick={() => void confirm(true)}
        >
          {state?.deleting ? t('productWorkspace.canvas.deletingBusy') : t('productWorkspace.canvas.deleteFilesToo')}
        </button>
      </div>
    </DialogFrame>
  )

  return { request, dialog }
}
