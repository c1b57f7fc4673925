// The entries the media picker lists: product files, library assets and
// gallery items, with the extension, folder and filter rules that pick them.
import { isVideoAsset } from '../../assetLibrary/assetModel'
import { parseInspirationImageSet, type InspirationEntry } from '../../inspiration/inspirationModel'
import { isRemoteUrl } from '../../../shared/points/cloudInputs'
import { videoExtensions } from '../../../shared/media/videoFiles'
import { pageButtons, type PageButton } from '../../../shared/ui/pagination'

export type PickerSource = 'product' | 'asset' | 'inspiration'
export type PickerKind = 'image' | 'video'
export type PickerMediaFilter = 'all' | 'image' | 'video'

export interface PickerEntry {
  key: string
  name: string
  previewSrc: string
  // Local path or remote URL; empty for image-set folders.
  path: string
  kind: PickerKind
  source: PickerSource
  playbackVersion?: string | number
  isImageSetFolder?: boolean
  imageSetId?: string
  imageSetCount?: number
}

export const assetPageSize = 30

const slashed = (path: string) => path.replace(/\\/g, '/')

export const fileNameOf = (path: string) => slashed(path).split('/').pop() ?? ''

// Lower-case, without the dot; empty when the name has none.
export function extensionOf(path: string): string {
  const name = fileNameOf(path)
  const dot = name.lastIndexOf('.')
  return dot > 0 ? name.slice(dot + 1).toLowerCase() : ''
}

export function urlExtension(url: string): string {
  try {
    return extensionOf(new URL(url.trim()).pathname)
  } catch {
    return ''
  }
}

export const normalizeExtensions = (allowed: readonly string[]) =>
  allowed.map((ext) => ext.trim().replace(/^\./, '').toLowerCase()).filter(Boolean)

// An empty list allows every extension.
export function extensionAllowed(ext: string, allowed: readonly string[]): boolean {
  const list = normalizeExtensions(allowed)
  return list.length === 0 || (ext !== '' && list.includes(ext.replace(/^\./, '').toLowerCase()))
}

export function isInTmpFolder(path: string): boolean {
  const p = slashed(path)
  return p.includes('/.tmp/') || p.endsWith('/.tmp')
}

export const passesMediaFilter = (kind: PickerKind, filter: PickerMediaFilter) => filter === 'all' || filter === kind

export const matchesSearch = (name: string, search: string) => name.toLowerCase().includes(search.trim().toLowerCase())

// The product folder's files as the scan answered them, less work files and
// hidden ones; `toUrl` gives the preview address of a local file.
export function productFileEntries(paths: readonly string[], allowed: readonly string[], toUrl: (path: string) => string): PickerEntry[] {
  return paths.flatMap((path) => {
    const name = fileNameOf(path)
    if (isInTmpFolder(path) || name.startsWith('.') || !extensionAllowed(extensionOf(path), allowed)) return []
    const kind: PickerKind = videoExtensions.includes(extensionOf(path)) ? 'video' : 'image'
    return [{ key: `product:${path}`, name, previewSrc: toUrl(path), path, kind, source: 'product' as const }]
  })
}

export interface AssetRecord {
  id: string
  name: string
  mediaType: string
  filePath: string
  updatedAt?: number | string
}

export interface AssetFilters {
  media: PickerMediaFilter
  tagId: string
  search: string
}

// The assets shown under the filters, in the library's order.
export function assetEntries(
  items: readonly AssetRecord[],
  assignments: readonly { assetId: string; tagId: string }[],
  allowed: readonly string[],
  filters: AssetFilters,
  toUrl: (path: string, version: string | number) => string,
): PickerEntry[] {
  const tagged = filters.tagId === 'all' ? null : new Set(assignments.filter((a) => a.tagId === filters.tagId).map((a) => a.assetId))
  return items.flatMap((item) => {
    const path = (item.filePath ?? '').trim()
    if (!path || !extensionAllowed(extensionOf(path), allowed)) return []
    const kind: PickerKind = isVideoAsset({ mediaType: item.mediaType, filePath: path }) ? 'video' : 'image'
    const name = item.name ?? ''
    if (!passesMediaFilter(kind, filters.media) || (tagged && !tagged.has(item.id)) || !matchesSearch(name, filters.search)) return []
    const version = item.updatedAt ?? ''
    return [
      { key: `asset:${item.id}`, name, previewSrc: toUrl(path, version), path, kind, source: 'asset' as const, playbackVersion: version },
    ]
  })
}

export interface PageView<T> {
  items: T[]
  page: number
  totalPages: number
  total: number
  buttons: PageButton[]
}

// One page of a list; the page is clamped to those that exist.
export function pageOf<T>(list: readonly T[], page: number, size = assetPageSize): PageView<T> {
  const totalPages = Math.max(1, Math.ceil(list.length / size))
  const current = Math.min(Math.max(1, Math.floor(page) || 1), totalPages)
  return {
    items: list.slice((current - 1) * size, current * size),
    page: current,
    totalPages,
    total: list.length,
    buttons: pageButtons(current, totalPages),
  }
}

// A gallery address is offered when its extension is allowed, or when it is
// a picture's web address without any extension and pictures are allowed.
export function inspirationUrlAllowed(url: string, kind: PickerKind, allowed: readonly string[]): boolean {
  const ext = urlExtension(url)
  if (ext) return extensionAllowed(ext, allowed)
  const list = normalizeExtensions(allowed)
  return kind === 'image' && isRemoteUrl(url) && (list.length === 0 || list.some((e) => !videoExtensions.includes(e)))
}

export interface InspirationView {
  // Folder cards first, then the other entries.
  shown: PickerEntry[]
  // The pictures of each offered image set, by set id.
  sets: Map<string, PickerEntry[]>
}

export function inspirationEntries(
  items: readonly InspirationEntry[],
  allowed: readonly string[],
  media: PickerMediaFilter,
  pictureName: (name: string, index: number) => string,
): InspirationView {
  const folders: PickerEntry[] = []
  const others: PickerEntry[] = []
  const sets = new Map<string, PickerEntry[]>()
  for (const item of items) {
    const name = item.name ?? ''
    if (item.mediaType === 'image_set') {
      if (media === 'video') continue
      const pictures = parseInspirationImageSet(item)
        .filter((picture) => inspirationUrlAllowed(picture.mediaUrl, 'image', allowed))
        .map(
          (picture): PickerEntry => ({
            key: `inspiration-set:${item.id}:${picture.index}`,
            name: pictureName(name, picture.index),
            previewSrc: picture.mediaUrl,
            path: picture.mediaUrl,
            kind: 'image',
            source: 'inspiration',
          }),
        )
      if (pictures.length === 0) continue
      sets.set(item.id, pictures)
      folders.push({
        key: `inspiration-set-folder:${item.id}`,
        name,
        previewSrc: (item.coverUrl ?? '').trim() || pictures[0].previewSrc,
        path: '',
        kind: 'image',
        source: 'inspiration',
        isImageSetFolder: true,
        imageSetId: item.id,
        imageSetCount: pictures.length,
      })
      continue
    }
    const url = (item.mediaUrl ?? '').trim()
    const kind: PickerKind = item.mediaType === 'video' ? 'video' : 'image'
    if (!url || !passesMediaFilter(kind, media) || !inspirationUrlAllowed(url, kind, allowed)) continue
    others.push({
      key: `inspiration:${item.id}`,
      name,
      previewSrc: (item.coverUrl ?? '').trim() || url,
      path: url,
      kind,
      source: 'inspiration',
    })
  }
  return { shown: [...folders, ...others], sets }
}

// The footer's list of formats: ".png, .jpg".
export const formatsText = (allowed: readonly string[]) =>
  normalizeExtensions(allowed)
    .map((ext) => `.${ext}`)
    .join(', ')

// A thrown text as it is, an error's message, else its text form; trimmed.
export function messageOf(error: unknown, fallback: string): string {
  const text = typeof error === 'string' ? error : error instanceof Error ? error.message : error == null ? '' : String(error)
  return text.trim() || fallback
}
