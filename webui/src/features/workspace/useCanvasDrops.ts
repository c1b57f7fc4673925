// Files entering the canvas: the import of one path, and the drops of the
// browser and of the desktop window that import what they carry.
import { useCallback, useEffect, useState } from 'react'
import { useTranslation } from 'react-i18next'
import { toast } from 'sonner'
import { videoExtensions } from '../../shared/media/videoFiles'
import { subscribeWindowDrops } from '../../shared/shell/windowDrops'
import { errorText } from './errorText'
import { isHttp, itemDisplayUrl, type DisplayUrlDeps } from './displayUrl'
import { importList, pathsFromDataTransfer, summarizeImports, type ImportResult } from './dropPaths'
import { buildVideoCover } from './mediaProbes'
import { fileNameOf } from './sceneDocument'
import type { WorkspaceScene } from './useWorkspaceCanvas'

const imageExtensions = ['png', 'jpg', 'jpeg', 'webp', 'bmp', 'gif', 'avif']

const extensionOf = (path: string) => {
  const name = fileNameOf(path)
  const dot = name.lastIndexOf('.')
  return dot < 0 ? '' : name.slice(dot + 1).toLowerCase()
}

export function useCanvasImport(scene: WorkspaceScene, urlDeps: DisplayUrlDeps) {
  const { t } = useTranslation()

  // Adds the file where it lies, picture or video.
  const importAsset = useCallback(
    async (path: string): Promise<ImportResult> => {
      try {
        const extension = extensionOf(path)
        const isImage = imageExtensions.includes(extension)
        const isVideo = videoExtensions.includes(extension)
        if (!isImage && !isVideo) return { ok: false, reason: t('productWorkspace.canvas.imagesAndVideosOnly') }
        const mediaType = isVideo ? 'video' : 'image'
        const cover = isVideo && !isHttp(path) ? await buildVideoCover(urlDeps.assetUrl(path)) : null
        const item = { assetPath: path, assetName: fileNameOf(path), mediaType, coverDataUrl: cover ?? undefined } as const
        const url = itemDisplayUrl(item, urlDeps, 'import')
        if (url === null) return { ok: false, reason: t('productWorkspace.canvas.addAssetFailed') }
        await new Promise<void>((resolve) => scene.whenReady(resolve))
        scene.addImageAsset(url, { sourcePath: path, assetName: item.assetName, mediaType, coverDataUrl: item.coverDataUrl })
        scene.emit('import')
        return { ok: true }
      } catch (error) {
        return { ok: false, reason: errorText(error) || t('productWorkspace.canvas.addAssetFailed') }
      }
    },
    [scene, t, urlDeps],
  )

  // Imports one after the other, then tells how it went.
  const importPaths = useCallback(
    async (raw: readonly string[]) => {
      const results: { path: string; result: ImportResult }[] = []
      for (const path of importList(raw)) results.push({ path, result: await importAsset(path) })
      for (const notice of summarizeImports(results)) {
        const text = t(notice.key, notice.params)
        if (notice.level === 'success') toast.success(text)
        else toast.error(text)
      }
    },
    [importAsset, t],
  )

  return { importAsset, importPaths }
}

// Whether a drag over the canvas is under way; drops inside it are imported.
export function useCanvasDrops(container: () => HTMLElement | null, importPaths: (paths: readonly string[]) => Promise<void>): boolean {
  const [dropActive, setDropActive] = useState(false)
  useEffect(() => {
    const insideCanvas = (x: number, y: number) => {
      const bounds = container()?.getBoundingClientRect()
      return Boolean(bounds && x >= bounds.left && x <= bounds.right && y >= bounds.top && y <= bounds.bottom)
    }
    const onDragOver = (event: DragEvent) => {
      event.preventDefault()
      if (event.dataTransfer) event.dataTransfer.dropEffect = 'copy'
      setDropActive(insideCanvas(event.clientX, event.clientY))
    }
    const onDragLeave = (event: DragEvent) => {
      if (event.clientX === 0 && event.clientY === 0) setDropActive(false)
    }
    const onDragEnd = () => setDropActive(false)
    const onDrop = (event: DragEvent) => {
      event.preventDefault()
      setDropActive(false)
      if (!event.dataTransfer || !insideCanvas(event.clientX, event.clientY)) return
      void importPaths(pathsFromDataTransfer(event.dataTransfer))
    }
    window.addEventListener('dragover', onDragOver)
    window.addEventListener('dragleave', onDragLeave)
    window.addEventListener('dragend', onDragEnd)
    window.addEventListener('drop', onDrop)
    const unsubscribe = subscribeWindowDrops((event) => {
      const ratio = window.devicePixelRatio || 1
      const inside = insideCanvas(event.position.x / ratio, event.position.y / ratio)
      if (event.type === 'leave') setDropActive(false)
      else if (event.type === 'drop') {
        setDropActive(false)
        if (inside) void importPaths(event.paths)
      } else setDropActive(inside)
    })
    return () => {
      window.removeEventListener('dragover', onDragOver)
      window.removeEventListener('dragleave', onDragLeave)
      window.removeEventListener('dragend', onDragEnd)
      window.removeEventListener('drop', onDrop)
      unsubscribe()
    }
  }, [container, importPaths])
  return dropActive
}
