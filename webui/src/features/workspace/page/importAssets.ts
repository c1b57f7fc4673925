// The toolbar's "Import": picked files go onto the canvas one after another
// and one notice sums up the outcome.
import { useCallback, type RefObject } from 'react'
import { useTranslation } from 'react-i18next'
import { toast } from 'sonner'
import { ipc } from '../../../shared/ipc'
import type { FileDialogOptions } from '../../../shared/ipc/types'
import { libraryVideoExtensions } from '../../../shared/media/videoFiles'
import type { ImportResult } from '../dropPaths'

const texts = 'productWorkspace.toolbar.'
export const importImageExtensions = ['png', 'jpg', 'jpeg', 'webp', 'bmp']

export interface ImportNotice {
  kind: 'success' | 'warning' | 'error'
  key: string
  params?: Record<string, unknown>
}

export interface ImportAssetsDeps {
  t: (key: string) => string
  openFileDialog(options: FileDialogOptions): Promise<string | string[] | null>
  // Absent while the canvas is not mounted.
  importAsset: ((path: string) => Promise<ImportResult>) | null
}

const messageOf = (error: unknown): string =>
  (typeof error === 'string' ? error : error instanceof Error ? error.message : '').trim()

// The notice to show, or null when the dialog was cancelled.
export async function importAssetsThroughDialog(deps: ImportAssetsDeps): Promise<ImportNotice | null> {
  const { t } = deps
  try {
    const answer = await deps.openFileDialog({
      multiple: true,
      directory: false,
      filters: [
        { name: t('productWorkspace.mediaPicker.images'), extensions: importImageExtensions },
        { name: t('productWorkspace.mediaPicker.videos'), extensions: libraryVideoExtensions },
      ],
    })
    if (answer === null) return null
    const paths = Array.isArray(answer) ? answer : [answer]
    let imported = 0
    const failures: string[] = []
    for (const path of paths) {
      const result: ImportResult = deps.importAsset ? await deps.importAsset(path) : { ok: false, reason: t(`${texts}canvasNotReady`) }
      if (result.ok) imported += 1
      else failures.push(`${path}：${result.reason}`)
    }
    if (imported === 0) {
      return failures.length > 0
        ? { kind: 'error', key: `${texts}importFailed`, params: { reason: failures[0] } }
        : { kind: 'error', key: `${texts}noAssetsImported` }
    }
    if (failures.length === 0) return { kind: 'success', key: `${texts}importedAssets`, params: { count: imported } }
    return { kind: 'warning', key: `${texts}importedSome`, params: { success: imported, failed: failures.length } }
  } catch (error) {
    const message = messageOf(error)
    return message ? { kind: 'error', key: `${texts}importError`, params: { message } } : { kind: 'error', key: `${texts}importAssetsFailed` }
  }
}

// The page's "Import" handler over its canvas handle.
export function useImportAssets(canvas: RefObject<{ importAsset(path: string): Promise<ImportResult> } | null>): () => Promise<void> {
  const { t } = useTranslation()
  return useCallback(async () => {
    const handle = canvas.current
    const notice = await importAssetsThroughDialog({
      t: (key) => t(key),
      openFileDialog: (options) => ipc.openFileDialog(options),
      importAsset: handle ? (path) => handle.importAsset(path) : null,
    })
    if (notice) toast[notice.kind](t(notice.key, notice.params ?? {}))
  }, [canvas, t])
}
