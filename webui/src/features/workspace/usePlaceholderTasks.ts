// What happens to a placeholder when its task ends or is queued again: the
// result takes its place, a failure marks it, Regenerate starts it over.
import { useCallback, useRef, useState } from 'react'
import { useTranslation } from 'react-i18next'
import { toast } from 'sonner'
import { ipc } from '../../shared/ipc'
import { toAssetUrlFresh } from '../../shared/tasks/taskRecords'
import type { CanvasItem } from './canvasItems'
import { errorText } from './errorText'
import { isHttp, itemDisplayUrl, type DisplayUrlDeps } from './displayUrl'
import { buildVideoCover } from './mediaProbes'
import { failedPlaceholderImage, generatingPlaceholderImage } from './pictures'
import { fileNameOf, mediaTypeOf } from './sceneDocument'
import type { WorkspaceScene } from './useWorkspaceCanvas'

export function usePlaceholderTasks(a: {
  scene: WorkspaceScene
  urlDeps: DisplayUrlDeps
  onRetried?: (entry: { childTaskId: string; typeLabel: string }) => void
  // After a successful Regenerate.
  onRegenerated(): void
}) {
  const { t } = useTranslation()
  const { scene, urlDeps } = a
  const latest = useRef(a)
  latest.current = a
  const [regenerating, setRegenerating] = useState(false)

  const replaceGeneratingItem = useCallback(
    async (childTaskId: string, outputPath: string) => {
      const item = scene.findItemByTask(childTaskId)
      if (!item) return
      const mediaType = mediaTypeOf(undefined, outputPath)
      const assetName = fileNameOf(outputPath)
      let url: string
      let cover: string | undefined
      try {
        cover = mediaType === 'video' && !isHttp(outputPath) ? ((await buildVideoCover(urlDeps.assetUrl(outputPath))) ?? undefined) : undefined
        url = itemDisplayUrl({ assetPath: outputPath, assetName, mediaType, coverDataUrl: cover }, urlDeps, 'import') ?? ''
        if (!url) throw new Error('no display URL')
      } catch {
        cover = undefined
        url = toAssetUrlFresh(outputPath)
      }
      // Written again once the result is fitted into the placeholder's frame,
      // so that the stored scale belongs to the result's own size.
      if (!scene.getItem(item.id)) return
      scene.showPicture(item.id, url, () => scene.emit('import'))
      scene.updateItem(item.id, {
        assetPath: outputPath,
        assetName,
        mediaType,
        coverDataUrl: cover,
        generating: undefined,
        originWidth: undefined,
        originHeight: undefined,
      })
      scene.emit('import')
    },
    [scene, urlDeps],
  )

  const markGeneratingFailed = useCallback(
    (childTaskId: string) => {
      const item = scene.findItemByTask(childTaskId)
      if (!item?.generating) return
      const label = item.generating.typeLabel.trim() || t('productWorkspace.canvas.unknownLabel')
      scene.showPicture(item.id, failedPlaceholderImage(label, urlDeps.failedTexts))
      scene.updateItem(item.id, { generating: { ...item.generating, status: 'failed' } })
      scene.emit('import')
    },
    [scene, t, urlDeps],
  )

  const regenerate = useCallback(
    async (item: CanvasItem) => {
      const marker = item.generating
      if (!marker) return
      setRegenerating(true)
      try {
        await ipc.retryTask(marker.childTaskId)
        scene.showPicture(item.id, generatingPlaceholderImage(marker.typeLabel, urlDeps.generatingTexts))
        scene.updateItem(item.id, {
          generating: { parentTaskId: marker.parentTaskId ?? '', childTaskId: marker.childTaskId, typeLabel: marker.typeLabel, status: 'pending' },
        })
        scene.emit('import')
        latest.current.onRetried?.({ childTaskId: marker.childTaskId, typeLabel: marker.typeLabel })
        latest.current.onRegenerated()
        toast.success(t('productWorkspace.canvas.regenerationQueued'))
      } catch (error) {
        toast.error(errorText(error) || t('productWorkspace.canvas.regenerationFailed'))
      } finally {
        setRegenerating(false)
      }
    },
    [scene, t, urlDeps],
  )

  return { replaceGeneratingItem, markGeneratingFailed, regenerate, regenerating }
}
