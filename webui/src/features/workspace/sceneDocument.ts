// The workspace document as the canvas scene reads and writes it. Reading fills
// every default so the scene never checks a key twice; writing keeps only the
// keys the canvas owns, so whatever else a document carried is dropped.
import type { JsonObject } from '../../shared/ipc/types'
import { fileNameOf } from '../../shared/media/mediaFiles'
import { endsWithExtension, videoExtensions } from '../../shared/media/videoFiles'
import {
  dedupeSnapshotItems,
  isPlaceholderPath,
  type SnapshotItem,
  type WorkspaceSnapshot,
} from '../../shared/snapshot/workspaceSnapshot'

export { fileNameOf }

export interface GeneratingMarker {
  parentTaskId: string
  childTaskId: string
  typeLabel: string
  status: string
}

export type MediaType = 'image' | 'video'

export interface SceneItem {
  assetPath: string
  assetName: string
  mediaType: MediaType
  coverDataUrl?: string
  cropDataUrl?: string
  x: number
  y: number
  scaleX: number
  scaleY: number
  generating?: GeneratingMarker
  centered: boolean
}

export interface SceneDocument {
  // null when the document's zoom is not a finite number: the current zoom stays.
  zoomScale: number | null
  viewOffsetX: number
  viewOffsetY: number
  items: SceneItem[]
}

export interface SceneNodeState {
  assetPath?: string
  assetName?: string
  mediaType?: string
  coverDataUrl?: unknown
  cropDataUrl?: unknown
  x?: number
  y?: number
  scaleX?: number
  scaleY?: number
  generating?: GeneratingMarker | null
}

export interface SceneView {
  zoom: number
  x: number
  y: number
}

export const minZoom = 0.01
export const maxZoom = 8

const isObject = (value: unknown): value is JsonObject =>
  typeof value === 'object' && value !== null && !Array.isArray(value)

const isFiniteNumber = (value: unknown): value is number => typeof value === 'number' && Number.isFinite(value)

const numberOr = (value: unknown, fallback: number): number => (isFiniteNumber(value) ? value : fallback)

const textOr = (value: unknown, fallback: string): string => (typeof value === 'string' ? value : fallback)

const nonEmptyText = (value: unknown): string | undefined =>
  typeof value === 'string' && value !== '' ? value : undefined

const hasPath = (path: unknown): path is string => typeof path === 'string' && path.trim() !== ''

export function clampZoom(zoom: number): number {
  return Math.min(maxZoom, Math.max(minZoom, zoom))
}

export function mediaTypeOf(value: unknown, path: string): MediaType {
  if (value === 'video') return 'video'
  return endsWithExtension(path, videoExtensions) ? 'video' : 'image'
}

export function isPlaceholderItem(item: { assetPath?: unknown; generating?: unknown }): boolean {
  if (typeof item.assetPath === 'string' && isPlaceholderPath(item.assetPath)) return true
  return isObject(item.generating) && nonEmptyText(item.generating.childTaskId) !== undefined
}

function readMarker(value: JsonObject): GeneratingMarker {
  return {
    parentTaskId: textOr(value.parentTaskId, ''),
    childTaskId: textOr(value.childTaskId, ''),
    typeLabel: textOr(value.typeLabel, ''),
    status: nonEmptyText(value.status) ?? 'pending',
  }
}

function readItem(value: unknown): SceneItem | null {
  if (!isObject(value) || !hasPath(value.assetPath)) return null
  const assetPath = value.assetPath
  const item: SceneItem = {
    assetPath,
    assetName: nonEmptyText(value.assetName) ?? fileNameOf(assetPath),
    mediaType: mediaTypeOf(value.mediaType, assetPath),
    x: numberOr(value.x, 0),
    y: numberOr(value.y, 0),
    scaleX: numberOr(value.scaleX, 1),
    scaleY: numberOr(value.scaleY, 1),
    centered: value.centered === true,
  }
  const cover = nonEmptyText(value.coverDataUrl)
  if (cover !== undefined) item.coverDataUrl = cover
  const crop = nonEmptyText(value.cropDataUrl)
  if (crop !== undefined) item.cropDataUrl = crop
  if (isObject(value.generating)) item.generating = readMarker(value.generating)
  return item
}

export function readSceneDocument(value: unknown): SceneDocument | null {
  if (!isObject(value) || !Array.isArray(value.items)) return null
  return {
    zoomScale: isFiniteNumber(value.zoomScale) ? clampZoom(value.zoomScale) : null,
    viewOffsetX: numberOr(value.viewOffsetX, 0),
    viewOffsetY: numberOr(value.viewOffsetY, 0),
    items: value.items.map(readItem).filter((item): item is SceneItem => item !== null),
  }
}

// A stored text counts as a document only when, with repeated paths dropped,
// it still has an item with a path; anything else means "no document".
export function parseSceneDocumentText(text: string | null | undefined): SceneDocument | null {
  if (text == null || text.trim() === '') return null
  let parsed: unknown
  try {
    parsed = JSON.parse(dedupeSnapshotItems(text))
  } catch {
    return null
  }
  const document = readSceneDocument(parsed)
  return document && document.items.length > 0 ? document : null
}

function writeItem(node: SceneNodeState & { assetPath: string }): SnapshotItem {
  const item: SnapshotItem = {
    assetPath: node.assetPath,
    assetName: textOr(node.assetName, ''),
    mediaType: node.mediaType === 'video' ? 'video' : 'image',
  }
  const cover = nonEmptyText(node.coverDataUrl)
  if (cover !== undefined) item.coverDataUrl = cover
  const crop = nonEmptyText(node.cropDataUrl)
  if (crop !== undefined) item.cropDataUrl = crop
  item.x = numberOr(node.x, 0)
  item.y = numberOr(node.y, 0)
  item.scaleX = numberOr(node.scaleX, 1)
  item.scaleY = numberOr(node.scaleY, 1)
  if (node.generating) {
    const { parentTaskId, childTaskId, typeLabel, status } = node.generating
    item.generating = { parentTaskId, childTaskId, typeLabel, status }
  }
  return item
}

export function writeSceneDocument(view: SceneView, nodes: readonly SceneNodeState[]): WorkspaceSnapshot {
  return {
    zoomScale: view.zoom,
    viewOffsetX: numberOr(view.x, 0),
    viewOffsetY: numberOr(view.y, 0),
    items: nodes
      .filter((node): node is SceneNodeState & { assetPath: string } => hasPath(node.assetPath))
      .map(writeItem),
  }
}
