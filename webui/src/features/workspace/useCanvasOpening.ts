// The canvas's opening: the stored document when it has items, else the
// product's base image, fitted into view. The scene counts as loaded (and
// says so on the element, for tools that wait for it) once it is placed. The
// document's pictures are asked for by their files' versions, so that an
// opening finds the unchanged ones in the web view's cache.
import { useEffect } from 'react'
import { ipc } from '../../shared/ipc'
import { toAssetUrlVersioned } from '../../shared/tasks/taskRecords'
import { readFileVersions } from './displayUrl'
import { fileNameOf, mediaTypeOf, parseSceneDocumentText } from './sceneDocument'
import type { WorkspaceScene } from './useWorkspaceCanvas'
import type { WorkspaceProduct } from './workspaceProduct'

const baseImageFitDelayMs = 300
const baseImageLoadedDelayMs = 350

export function useCanvasOpening(
  scene: WorkspaceScene,
  product: Pick<WorkspaceProduct, 'id' | 'baseImagePath' | 'updatedAt'>,
  snapshotJson: string | null,
  container: () => HTMLElement | null,
): void {
  const { id: productId, baseImagePath, updatedAt } = product
  useEffect(() => {
    const timers: ReturnType<typeof setTimeout>[] = []
    let frame = 0
    let current = true
    const markLoaded = (value: boolean) => {
      scene.setLoaded(value)
      container()?.setAttribute('data-loaded', String(value))
    }
    markLoaded(false)
    scene.whenReady(() => {
      const document = parseSceneDocumentText(snapshotJson)
      scene.clearCanvas()
      if (document) {
        void readFileVersions(
          document.items.map((item) => item.assetPath),
          (paths) => ipc.validateTaskFiles(paths),
        ).then((versions) => {
          if (!current) return
          scene.importSnapshot(document, (path) => versions.get(path))
          frame = requestAnimationFrame(() => markLoaded(true))
        })
        return
      }
      const base = baseImagePath.trim()
      if (base) {
        scene.addImageAsset(toAssetUrlVersioned(base, updatedAt), {
          sourcePath: base,
          assetName: fileNameOf(base),
          mediaType: mediaTypeOf(undefined, base),
          center: true,
          autoSelect: false,
        })
        timers.push(setTimeout(() => scene.resetView(), baseImageFitDelayMs))
      }
      timers.push(setTimeout(() => markLoaded(true), baseImageLoadedDelayMs))
    })
    return () => {
      current = false
      cancelAnimationFrame(frame)
      for (const timer of timers) clearTimeout(timer)
    }
  }, [scene, container, productId, baseImagePath, updatedAt, snapshotJson])
}
