// Which picture the canvas shows for an item: a drawn placeholder, a crop, a
// video's cover, or the file itself.
import { failedPlaceholderImage, generatingPlaceholderImage, videoFallbackCover, type PictureTexts } from './pictures'
import { fileNameOf, isPlaceholderItem, type GeneratingMarker, type MediaType } from './sceneDocument'

export interface DisplayUrlDeps {
  // Throws when the path cannot be turned into a URL.
  assetUrl: (path: string) => string
  now: () => number
  // The file's version where it is known: the same file keeps its URL, so the
  // web view serves it from its cache; a file without one gets the time.
  fileVersion?: (path: string) => string | undefined
  generatingTexts: PictureTexts
  failedTexts: PictureTexts
}

export interface DisplayedItem {
  assetPath: string
  assetName?: string
  mediaType: MediaType
  coverDataUrl?: string
  cropDataUrl?: string
  generating?: GeneratingMarker
}

export const isHttp = (path: string) => /^https?:\/\//i.test(path)

export function isDirectUrl(path: string): boolean {
  return /^(https?|asset):\/\//i.test(path.trim())
}

const withVersionQuery = (url: string, version: string | number) => `${url}${url.includes('?') ? '&' : '?'}v=${version}`

// A changing query makes the web view fetch a file rewritten under the same name.
export function withTimeQuery(url: string, now: number): string {
  return withVersionQuery(url, now)
}

// A rewritten file changes its modification time or its size.
export const fileVersionOf = (file: { modifiedAtMs: number; sizeBytes: number }) => `${file.modifiedAtMs}-${file.sizeBytes}`

// The versions of the local files among `paths`, from the backend's file
// check; a file it does not report (missing, or the check failed) has none.
export async function readFileVersions(
  paths: readonly string[],
  check: (paths: string[]) => Promise<{ path: string; modifiedAtMs: number; sizeBytes: number }[]>,
): Promise<Map<string, string>> {
  // Not URLs, placeholders or inline pictures.
  const local = [...new Set(paths.filter((path) => path.trim() !== '' && !/^([a-z][\w+.-]*:\/\/|data:|blob:)/i.test(path.trim())))]
  if (local.length === 0) return new Map()
  try {
    return new Map((await check(local)).map((file) => [file.path, fileVersionOf(file)]))
  } catch {
    return new Map()
  }
}

function placeholderUrl(item: DisplayedItem, deps: DisplayUrlDeps): string {
  const label = [item.generating?.typeLabel, item.assetName].find((text) => text !== undefined && text.trim() !== '') ?? ''
  return item.generating?.status === 'failed'
    ? failedPlaceholderImage(label, deps.failedTexts)
    : generatingPlaceholderImage(label, deps.generatingTexts)
}

// null when an image's URL cannot be formed: the item is not shown.
export function itemDisplayUrl(item: DisplayedItem, deps: DisplayUrlDeps, context: 'document' | 'import'): string | null {
  if (isPlaceholderItem(item)) return placeholderUrl(item, deps)
  if (context === 'document' && item.cropDataUrl) return item.cropDataUrl
  const video = item.mediaType === 'video'
  if (video && item.coverDataUrl) return item.coverDataUrl
  if (isDirectUrl(item.assetPath)) return item.assetPath
  try {
    const url = deps.assetUrl(item.assetPath)
    const version = deps.fileVersion?.(item.assetPath)
    return version === undefined ? withTimeQuery(url, deps.now()) : withVersionQuery(url, version)
  } catch {
    return video ? videoFallbackCover(fileNameOf(item.assetPath), context) : null
  }
}
