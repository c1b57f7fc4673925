// Which picture the canvas shows for an item: a drawn placeholder, a crop, a
// video's cover, or the file itself.
import { failedPlaceholderImage, generatingPlaceholderImage, videoFallbackCover, type PictureTexts } from './pictures'
import { fileNameOf, isPlaceholderItem, type GeneratingMarker, type MediaType } from './sceneDocument'

export interface DisplayUrlDeps {
  // Throws when the path cannot be turned into a URL.
  assetUrl: (path: string) => string
  now: () => number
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

// A changing query makes the web view fetch a file rewritten under the same name.
export function withTimeQuery(url: string, now: number): string {
  return `${url}${url.includes('?') ? '&' : '?'}v=${now}`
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
    return withTimeQuery(deps.assetUrl(item.assetPath), deps.now())
  } catch {
    return video ? videoFallbackCover(fileNameOf(item.assetPath), context) : null
  }
}
