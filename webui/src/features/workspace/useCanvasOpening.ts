// The canvas's opening: the stored document when it has items, else the
// product's base image, fitted into view. The scene counts as loaded (and
// says so on the element, for tools that wait for it) once it is placed.
import { useEffect } from 'react'
import { toAssetUrlVersioned } from '../../shared/tasks/taskRecords'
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
    const markLoaded = (value: boolean) => {
      scene.setLoaded(value)
      container()?.setAttribute('data-loaded', String(value))
    }
    markLoaded(false)
    scene.whenReady(() => {
      const document = parseSceneDocumentText(snapshotJson)
      scene.clearCanvas()
      if (document) {
        scene.importSnapshot(document)
        frame = requestAnimationFrame(() => markLoaded(true))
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
      cancelAnimationFrame(frame)
      for (const timer of timers) clearTimeout(timer)
    }
  }, [scene, container, productId, baseImagePath, updatedAt, snapshotJson])
}
