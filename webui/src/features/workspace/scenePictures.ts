// Items entering the scene with their pictures: the record, its node, its
// place, the picture's load (a video's fallback cover when its file is no
// picture) and the file's pixel size; the count of pictures still loading.
import { placeholderScheme } from '../../shared/snapshot/workspaceSnapshot'
import { isPlaceholder, scaledRect, type CanvasItem, type ItemPatch, type ItemStore } from './canvasItems'
import { findFreeSlot, fitIntoFrame, placeholderSize } from './geometry'
import { probePixelSize } from './mediaProbes'
import { videoFallbackCover } from './pictures'
import { fileNameOf, mediaTypeOf, type GeneratingMarker, type MediaType, type SceneView } from './sceneDocument'
import { loadPicture, type SceneNodes } from './sceneNodes'

export interface AddImageOptions {
  sourcePath?: string
  assetName?: string
  mediaType?: MediaType
  coverDataUrl?: string
  cropDataUrl?: string
  generating?: GeneratingMarker
  center?: boolean
  x?: number
  y?: number
  scaleX?: number
  scaleY?: number
  autoSelect?: boolean
}

// What the pictures need of the scene; every function reads the scene as it is.
export interface PictureScene {
  store: ItemStore
  views(): SceneNodes | null
  update(id: string, patch: ItemPatch): CanvasItem | null
  view(): SceneView
  viewSize(): { width: number; height: number }
  // Throws when the path has no URL.
  assetUrl(path: string): string
  isPrimary(id: string): boolean
  setSelection(ids: readonly string[]): void
  refresh(): void
  // Every picture has settled.
  onAllSettled(): void
}

const isDataOrBlob = (path: string) => /^(data|blob):/i.test(path)

export function createScenePictures(scene: PictureScene) {
  const { store, update } = scene
  let pending = 0

  const placeItem = (id: string, options: AddImageOptions) => {
    const item = store.get(id)
    if (!item) return
    const { width: viewWidth, height: viewHeight } = scene.viewSize()
    const size = scaledRect(item)
    if (options.center) {
      update(id, { x: Math.max(0, (viewWidth - size.width) / 2), y: Math.max(0, (viewHeight - size.height) / 2) })
    } else if (options.x !== undefined || options.y !== undefined) {
      update(id, { x: options.x ?? item.x, y: options.y ?? item.y })
    } else {
      const others = store.list().filter((other) => other.id !== id).map(scaledRect)
      update(id, findFreeSlot({ ...scene.view(), width: viewWidth }, size, others))
    }
  }

  // A picture shown from its own file gets its size from loading; a video or
  // a crop is probed in the background.
  const probeOriginalSize = (item: CanvasItem, url: string) => {
    const path = item.assetPath
    const showsOwnFile = item.mediaType === 'image' && !/^data:/i.test(url)
    if (!path || showsOwnFile || isPlaceholder(item) || isDataOrBlob(path)) return
    let probeUrl: string | null = null
    try {
      probeUrl = /^(https?|asset):\/\//i.test(path) ? path : scene.assetUrl(path)
    } catch {
      probeUrl = null
    }
    if (!probeUrl) return
    void probePixelSize(probeUrl, item.mediaType).then((size) => {
      if (!size || !update(item.id, { originWidth: size.width, originHeight: size.height })) return
      if (scene.isPrimary(item.id)) scene.refresh()
    })
  }

  const addImageAsset = (url: string, options: AddImageOptions = {}): CanvasItem | null => {
    const views = scene.views()
    if (!views) return null
    const placeholder = Boolean(options.generating) || (options.sourcePath ?? '').startsWith(placeholderScheme)
    const side = placeholder ? placeholderSize : 0
    const item = store.add({
      assetPath: options.sourcePath || url,
      assetName: options.assetName ?? fileNameOf(url),
      mediaType: options.mediaType ?? mediaTypeOf(undefined, url),
      coverDataUrl: options.coverDataUrl,
      cropDataUrl: options.cropDataUrl,
      generating: options.generating ? { ...options.generating } : undefined,
      x: 0,
      y: 0,
      scaleX: options.scaleX ?? 1,
      scaleY: options.scaleY ?? 1,
      width: side,
      height: side,
      shown: placeholder,
    })
    views.create(item)
    probeOriginalSize(item, url)
    placeItem(item.id, options)

    pending += 1
    const settle = (picture: HTMLImageElement | null) => {
      if (!store.has(item.id)) return
      pending -= 1
      if (picture) {
        scene.views()?.setPicture(item.id, picture)
        const current = update(item.id, { width: picture.naturalWidth, height: picture.naturalHeight })
        if (current && !current.originWidth && current.width > 0) update(item.id, { originWidth: current.width, originHeight: current.height })
        // Only placements that depend on the picture's size are redone.
        if (options.center || (options.x === undefined && options.y === undefined)) placeItem(item.id, options)
      }
      update(item.id, { shown: true })
      scene.refresh()
      if (pending === 0) scene.onAllSettled()
    }
    loadPicture(url, (picture) => {
      if (!picture && item.mediaType === 'video' && !url.startsWith('data:') && store.has(item.id)) {
        // A video file is not a picture: its fallback cover stands in.
        loadPicture(videoFallbackCover(item.assetName || fileNameOf(item.assetPath), 'document'), settle)
        return
      }
      settle(picture)
    })

    if (options.autoSelect === false) scene.refresh()
    else scene.setSelection([item.id])
    return item
  }

  // Shows another picture in the item's frame: fitted inside it, centred.
  const showPicture = (id: string, url: string, onSettled?: () => void) => {
    const item = update(id, { cropDataUrl: undefined })
    if (!item) return
    const old = scaledRect(item)
    const frame = { ...old, width: Math.max(1, old.width), height: Math.max(1, old.height) }
    loadPicture(url, (picture) => {
      if (!store.has(id)) return
      if (picture) {
        scene.views()?.setPicture(id, picture)
        const loaded = update(id, { width: picture.naturalWidth, height: picture.naturalHeight })
        if (loaded && loaded.width > 0 && loaded.height > 0) {
          const fit = fitIntoFrame(frame, { width: loaded.width, height: loaded.height })
          update(id, { scaleX: fit.scale, scaleY: fit.scale, x: fit.x, y: fit.y })
        }
      }
      update(id, { shown: true })
      scene.refresh()
      onSettled?.()
    })
  }

  return {
    addImageAsset,
    showPicture,
    // Pictures of a cleared scene no longer count.
    forget: () => {
      pending = 0
    },
    settled: () => pending === 0,
  }
}
