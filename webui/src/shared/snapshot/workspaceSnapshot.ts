// Merges into a product's workspace snapshot (the canvas layout) made away from
// the canvas. Each function takes the stored JSON text and returns the whole
// document as compact JSON; members it does not know stay untouched.
import type { JsonObject } from '../ipc/types'
import { endsWithExtension, resultVideoExtensions } from '../media/videoFiles'
import { hostPlatform, type HostPlatform } from '../platform'

export interface SnapshotItem extends JsonObject {
  assetPath?: string
  assetName?: string
  mediaType?: 'image' | 'video' | string
  x?: number
  y?: number
  scaleX?: number
  scaleY?: number
  generating?: GeneratingInfo
}

export interface GeneratingInfo extends JsonObject {
  parentTaskId: string
  childTaskId: string
  typeLabel: string
  status: 'pending' | 'failed' | string
}

export interface WorkspaceSnapshot extends JsonObject {
  zoomScale?: number
  viewOffsetX?: number
  viewOffsetY?: number
  items: SnapshotItem[]
}

export interface SnapshotEntry {
  path: string
  label?: string
  mediaType?: string
}

export interface GeneratingPlaceholder {
  parentTaskId: string
  childTaskId: string
  typeLabel: string
}

export const placeholderScheme = 'generating://'

const gridOrigin = 40
export const snapshotGridStep = 696

const isObject = (value: unknown): value is JsonObject =>
  typeof value === 'object' && value !== null && !Array.isArray(value)

const pathOf = (item: unknown): string =>
  isObject(item) && typeof item.assetPath === 'string' ? item.assetPath : ''

// Letter case tells two files apart only where the file system does: not on
// Windows or macOS, but on Linux.
export function snapshotPathKey(path: string, platform: HostPlatform = hostPlatform()): string {
  let key = path.trim().replace(/\\/g, '/')
  if (key.startsWith('//?/')) {
    key = key.slice(4)
    if (key.startsWith('UNC/')) key = `//${key.slice(4)}`
  }
  return platform === 'linux' ? key : key.toLowerCase()
}

export function isPlaceholderPath(path: string): boolean {
  return path.trim().startsWith(placeholderScheme)
}

export function isVideoPath(path: string): boolean {
  return endsWithExtension(path, resultVideoExtensions)
}

function fileNameOf(path: string): string {
  return path.split(/[\\/]/).pop() ?? ''
}

export function parseSnapshot(text: string | null | undefined): WorkspaceSnapshot {
  if (text == null || text.trim() === '') return { zoomScale: 1, items: [] }
  const parsed: unknown = JSON.parse(text)
  if (!isObject(parsed)) throw new SyntaxError('workspace snapshot is not a JSON object')
  if (!Array.isArray(parsed.items)) parsed.items = []
  return parsed as WorkspaceSnapshot
}

const serialize = (snapshot: WorkspaceSnapshot) => JSON.stringify(snapshot)

// Two columns of 640-pixel cells with a 56-pixel gutter.
export function snapshotGridPosition(index: number): { x: number; y: number } {
  return { x: gridOrigin + (index % 2) * snapshotGridStep, y: gridOrigin + Math.floor(index / 2) * snapshotGridStep }
}

// A placeholder never matches a file path.
function hasFileItem(snapshot: WorkspaceSnapshot, path: string, platform: HostPlatform): boolean {
  const key = snapshotPathKey(path, platform)
  return snapshot.items.some((item) => {
    const itemPath = pathOf(item)
    return !isPlaceholderPath(itemPath) && snapshotPathKey(itemPath, platform) === key
  })
}

const placeholderPathFor = (childTaskId: string) => `${placeholderScheme}${childTaskId}`

const childIdOf = (item: unknown): unknown => (isObject(item) && isObject(item.generating) ? item.generating.childTaskId : undefined)

function placeholderIndex(snapshot: WorkspaceSnapshot, childTaskId: string): number {
  const exact = snapshot.items.findIndex((item) => pathOf(item) === placeholderPathFor(childTaskId))
  return exact >= 0 ? exact : snapshot.items.findIndex((item) => childIdOf(item) === childTaskId)
}

function appendItems(snapshot: WorkspaceSnapshot, entries: readonly SnapshotEntry[], platform: HostPlatform): void {
  for (const entry of entries) {
    // Nothing to lay out for a blank path.
    if (entry.path.trim() === '' || hasFileItem(snapshot, entry.path, platform)) continue
    snapshot.items.push({
      assetPath: entry.path,
      assetName: entry.label?.trim() ? entry.label : fileNameOf(entry.path),
      mediaType: entry.mediaType === 'video' ? 'video' : 'image',
      ...snapshotGridPosition(snapshot.items.length),
      scaleX: 1,
      scaleY: 1,
    })
  }
}

export function appendSnapshotItems(
  text: string | null | undefined,
  entries: readonly SnapshotEntry[],
  platform: HostPlatform = hostPlatform(),
): string {
  const snapshot = parseSnapshot(text)
  appendItems(snapshot, entries, platform)
  return serialize(snapshot)
}

export function addGeneratingPlaceholders(
  text: string | null | undefined,
  placeholders: readonly GeneratingPlaceholder[],
): string {
  const snapshot = parseSnapshot(text)
  for (const { parentTaskId, childTaskId, typeLabel } of placeholders) {
    const path = placeholderPathFor(childTaskId)
    if (snapshot.items.some((item) => pathOf(item) === path || childIdOf(item) === childTaskId)) continue
    snapshot.items.push({
      assetPath: path,
      assetName: typeLabel,
      mediaType: 'image',
      ...snapshotGridPosition(snapshot.items.length),
      scaleX: 1,
      scaleY: 1,
      generating: { parentTaskId, childTaskId, typeLabel, status: 'pending' },
    })
  }
  return serialize(snapshot)
}

export function resolvePlaceholder(
  text: string | null | undefined,
  childTaskId: string,
  resultPath: string,
  label?: string,
  platform: HostPlatform = hostPlatform(),
): string {
  const snapshot = parseSnapshot(text)
  if (hasFileItem(snapshot, resultPath, platform)) {
    const path = placeholderPathFor(childTaskId)
    const stale = snapshot.items.findIndex((item) => pathOf(item) === path || childIdOf(item) === childTaskId)
    if (stale >= 0) snapshot.items.splice(stale, 1)
    return serialize(snapshot)
  }
  const at = placeholderIndex(snapshot, childTaskId)
  const mediaType = isVideoPath(resultPath) ? 'video' : 'image'
  if (at < 0) {
    appendItems(snapshot, [{ path: resultPath, label, mediaType }], platform)
    return serialize(snapshot)
  }
  const item = snapshot.items[at]
  item.assetPath = resultPath
  item.assetName = label?.trim() ? label : fileNameOf(resultPath)
  item.mediaType = mediaType
  delete item.generating
  return serialize(snapshot)
}

export function markPlaceholderFailed(text: string | null | undefined, childTaskId: string): string {
  const snapshot = parseSnapshot(text)
  const item = snapshot.items.find((candidate) => pathOf(candidate) === placeholderPathFor(childTaskId))
  if (item && isObject(item.generating)) item.generating.status = 'failed'
  return serialize(snapshot)
}

export function dedupeSnapshotItems(text: string | null | undefined, platform: HostPlatform = hostPlatform()): string {
  const snapshot = parseSnapshot(text)
  const seen = new Set<string>()
  snapshot.items = snapshot.items.filter((item) => {
    const path = pathOf(item)
    if (isPlaceholderPath(path)) return true
    const key = snapshotPathKey(path, platform)
    if (key === '' || seen.has(key)) return false
    seen.add(key)
    return true
  })
  return serialize(snapshot)
}

export interface PendingGeneratingItem {
  childTaskId: string
  typeLabel: string
}

// The placeholders still waiting for their task; failed ones are left out, and
// text that is not a document lists nothing.
export function listGeneratingItemsFromSnapshot(
  text: string | null | undefined,
  fallbackLabel: string,
): PendingGeneratingItem[] {
  let snapshot: WorkspaceSnapshot
  try {
    snapshot = parseSnapshot(text)
  } catch {
    return []
  }
  const pending: PendingGeneratingItem[] = []
  for (const item of snapshot.items) {
    const path = pathOf(item)
    if (!path.startsWith(placeholderScheme) || !isObject(item.generating) || item.generating.status === 'failed') continue
    const info = item.generating
    const named = typeof info.childTaskId === 'string' && info.childTaskId ? info.childTaskId : ''
    const childTaskId = named || path.slice(placeholderScheme.length).trim()
    if (!childTaskId) continue
    const label = [info.typeLabel, item.assetName].find((value) => typeof value === 'string' && value !== '')
    pending.push({ childTaskId, typeLabel: (label as string | undefined) ?? fallbackLabel })
  }
  return pending
}
