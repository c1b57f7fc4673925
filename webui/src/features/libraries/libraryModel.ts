// Pure rules shared by the library pages: paging, filters, tag maps and paths.
import { pageButtons, type PageButton } from '../../shared/ui/pagination'

export const libraryPageSizes = [30, 50, 100, 150, 200] as const
export const defaultPageSize = 30

export interface LibraryTag {
  id: string
  name: string
}

export type TagMap = Record<string, string[]>
export type TagFilter = 'all' | string

// A stored size that is not offered, or storage that fails, gives the default.
export function readStoredPageSize(key: string, storage: Pick<Storage, 'getItem'> | undefined = globalThis.localStorage): number {
  try {
    const size = Number(storage?.getItem(key) ?? '')
    return (libraryPageSizes as readonly number[]).includes(size) ? size : defaultPageSize
  } catch {
    return defaultPageSize
  }
}

export function storePageSize(key: string, size: number, storage: Pick<Storage, 'setItem'> | undefined = globalThis.localStorage) {
  try {
    storage?.setItem(key, String(size))
  } catch {
    // The size is only a preference.
  }
}

// Tag ids per owner, in assignment order; owners without tags have no entry.
export function buildTagMap<A extends { tagId: string }>(assignments: readonly A[], ownerOf: (assignment: A) => string): TagMap {
  const map: TagMap = {}
  for (const assignment of assignments) (map[ownerOf(assignment)] ??= []).push(assignment.tagId)
  return map
}

export const toggledTagIds = (current: readonly string[], tagId: string): string[] =>
  current.includes(tagId) ? current.filter((id) => id !== tagId) : [...current, tagId]

export function withOwnerTags(map: TagMap, owner: string, tagIds: string[]): TagMap {
  const next = { ...map }
  if (tagIds.length === 0) delete next[owner]
  else next[owner] = tagIds
  return next
}

export function withoutTag(map: TagMap, tagId: string): TagMap {
  const next: TagMap = {}
  for (const [owner, ids] of Object.entries(map)) {
    const kept = ids.filter((id) => id !== tagId)
    if (kept.length > 0) next[owner] = kept
  }
  return next
}

// Tag first, then a case-insensitive match of the trimmed search in the name.
export function filterByTagAndName<T>(
  items: readonly T[],
  filter: { tag: TagFilter; search: string; tagMap: TagMap },
  idOf: (item: T) => string,
  nameOf: (item: T) => string,
): T[] {
  const needle = filter.search.trim().toLowerCase()
  return items.filter(
    (item) =>
      (filter.tag === 'all' || (filter.tagMap[idOf(item)] ?? []).includes(filter.tag)) &&
      (needle === '' || nameOf(item).toLowerCase().includes(needle)),
  )
}

export interface PageSlice<T> {
  total: number
  totalPages: number
  page: number
  items: T[]
}

export function pageOf<T>(items: readonly T[], page: number, size: number): PageSlice<T> {
  const totalPages = Math.max(1, Math.ceil(items.length / size))
  const shown = Math.min(Math.max(1, page), totalPages)
  return { total: items.length, totalPages, page: shown, items: items.slice((shown - 1) * size, shown * size) }
}

export const buildPageNumbers = (page: number, totalPages: number): PageButton[] => pageButtons(page, totalPages)

// A message of our own errors; the backend's plain rejection texts are not shown.
export const failureText = (error: unknown, fallback: string) =>
  error instanceof Error && error.message ? error.message : fallback

const trimSeparators = (path: string) => path.trim().replace(/[\\/]+$/, '')

// The folder of a file; the whole text when it has no separator.
export function folderOfFile(path: string): string {
  const text = trimSeparators(path)
  const cut = Math.max(text.lastIndexOf('/'), text.lastIndexOf('\\'))
  return cut >= 0 ? text.slice(0, cut) : text
}

// The parent folder, or none when the separator is missing or leads the path.
export function parentFolder(path: string): string | null {
  const text = trimSeparators(path)
  const cut = Math.max(text.lastIndexOf('/'), text.lastIndexOf('\\'))
  return cut > 0 ? text.slice(0, cut) : null
}

// The file name without its last extension; a leading dot is not an extension.
export function proposedAssetName(path: string): string {
  const name = path.split(/[\\/]/).pop() ?? ''
  const dot = name.lastIndexOf('.')
  return (dot > 0 ? name.slice(0, dot) : name).trim()
}
