// The canvas's items as plain records by id, in drawing order. The drawing
// engine's nodes only show them; every change goes through the store.
import type { Rect } from './geometry'
import type { GestureItem, GestureScene } from './gestures'
import { isPlaceholderItem, type GeneratingMarker, type MediaType, type SceneNodeState, type SceneView } from './sceneDocument'

export interface CanvasItem {
  id: string
  assetPath: string
  assetName: string
  mediaType: MediaType
  coverDataUrl?: string
  cropDataUrl?: string
  generating?: GeneratingMarker
  // Scene units.
  x: number
  y: number
  scaleX: number
  scaleY: number
  // The shown picture's own size once it has loaded (a placeholder's at once).
  width: number
  height: number
  // The file's pixel size, where known.
  originWidth?: number
  originHeight?: number
  // False until its picture has loaded or failed to.
  shown: boolean
}

export type ItemPatch = Partial<Omit<CanvasItem, 'id'>>

// A placeholder of a running or failed task, not a file.
export const isPlaceholder = (item: Pick<CanvasItem, 'assetPath' | 'generating'>) => isPlaceholderItem(item)

export const isFailedPlaceholder = (item: CanvasItem) => isPlaceholder(item) && item.generating?.status === 'failed'

// A placeholder whose task still runs (or has just succeeded, until its result arrives).
export const isRunningPlaceholder = (item: CanvasItem) => isPlaceholder(item) && !isFailedPlaceholder(item)

export const isPlainImage = (item: CanvasItem) => item.mediaType === 'image' && !isPlaceholder(item)

export const isPlainVideo = (item: CanvasItem) => item.mediaType === 'video' && !isPlaceholder(item)

// The item's rectangle in scene units, scaled.
export function scaledRect(item: Pick<CanvasItem, 'x' | 'y' | 'width' | 'height' | 'scaleX' | 'scaleY'>): Rect {
  return { x: item.x, y: item.y, width: item.width * item.scaleX, height: item.height * item.scaleY }
}

export function originalSize(item: CanvasItem): { width: number; height: number } | null {
  return item.originWidth && item.originHeight ? { width: item.originWidth, height: item.originHeight } : null
}

// What the document keeps of an item.
export function documentState(item: CanvasItem): SceneNodeState {
  return {
    assetPath: item.assetPath,
    assetName: item.assetName,
    mediaType: item.mediaType,
    coverDataUrl: item.coverDataUrl,
    cropDataUrl: item.cropDataUrl,
    x: item.x,
    y: item.y,
    scaleX: item.scaleX,
    scaleY: item.scaleY,
    generating: item.generating ? { ...item.generating } : undefined,
  }
}

export class ItemStore {
  private items = new Map<string, CanvasItem>()
  private next = 0

  // Adds an item on top of the others; returns it with its new id.
  add(fields: Omit<CanvasItem, 'id'>): CanvasItem {
    this.next += 1
    const item = { ...fields, id: `item-${this.next}` }
    this.items.set(item.id, item)
    return item
  }

  // The changed record, or null when the item is gone.
  update(id: string, patch: ItemPatch): CanvasItem | null {
    const current = this.items.get(id)
    if (!current) return null
    const next = { ...current, ...patch, id }
    this.items.set(id, next)
    return next
  }

  remove(ids: Iterable<string>): void {
    for (const id of ids) this.items.delete(id)
  }

  clear(): void {
    this.items.clear()
  }

  get(id: string): CanvasItem | undefined {
    return this.items.get(id)
  }

  has(id: string): boolean {
    return this.items.has(id)
  }

  // Bottom to top.
  list(): CanvasItem[] {
    return [...this.items.values()]
  }

  get size(): number {
    return this.items.size
  }

  findByPath(path: string): CanvasItem | null {
    const wanted = path.trim()
    return this.list().find((item) => item.assetPath.trim() === wanted) ?? null
  }

  findByTask(childTaskId: string): CanvasItem | null {
    return this.list().find((item) => item.generating?.childTaskId === childTaskId) ?? null
  }

  // The tasks of the placeholders still waiting for their end.
  runningTasks(): { childTaskId: string; typeLabel: string; parentTaskId: string }[] {
    return this.list().flatMap(({ generating }) =>
      generating && !['success', 'failed'].includes(generating.status)
        ? [{ childTaskId: generating.childTaskId, typeLabel: generating.typeLabel, parentTaskId: generating.parentTaskId }]
        : [],
    )
  }
}

// The items as the gesture machine reads them, measured on demand.
export function gestureSceneOf(store: ItemStore, view: SceneView, rectOf: (id: string) => Rect | null): GestureScene {
  const read = (item: CanvasItem): GestureItem => ({
    ...item,
    viewRect: rectOf(item.id) ?? { x: 0, y: 0, width: 0, height: 0 },
    playable: isPlainVideo(item),
  })
  return {
    zoom: view.zoom,
    view: { x: view.x, y: view.y },
    item: (id) => {
      const item = store.get(id)
      return item ? read(item) : undefined
    },
    all: () => store.list().map(read),
  }
}
