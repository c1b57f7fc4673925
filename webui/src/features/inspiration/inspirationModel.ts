// Gallery entries of the cloud's inspiration service and the pure rules built
// on them: image-set expansion, preset settings, readiness and file names.
import type { Translate } from '../../shared/i18n/instance'
import { isRemoteUrl } from '../../shared/points/cloudInputs'
import { pathBaseName } from '../../shared/tasks/taskRecords'

export type InspirationMediaFilter = 'all' | 'image' | 'video' | 'image_set'

export interface InspirationEntry {
  id: string
  name?: string | null
  mediaType?: string | null
  mediaUrl?: string | null
  coverUrl?: string | null
  presetPrompt?: string | null
  presetConfig?: string | null
  categoryName?: string | null
}

export interface InspirationCategory {
  id: string
  name: string
}

export interface InspirationListPage {
  items: InspirationEntry[]
  page: number
  hasMore: boolean
}

export interface ImageSetEntry {
  index: number
  mediaUrl: string
  prompt: string
  imageRatio: string
}

export type PresetValues = Record<string, string>

// The record the same-style dialogs take as their reference (the asset
// library hands its own assets in the same shape).
export interface SameStyleReferenceItem {
  id: string
  name: string
  mediaType: string
  filePath: string
  promptStatus?: string
  reusePrompt?: string | null
  createdAt?: number
  updatedAt?: number
}

export const inspirationPageSize = 30
export const searchDebounceMs = 300
const partSeparator = '@@'
const text = (value: unknown) => (typeof value === 'string' ? value.trim() : '')

export const isVideoEntry = (entry: InspirationEntry) => entry.mediaType === 'video'
export const isImageSetEntry = (entry: InspirationEntry) => entry.mediaType === 'image_set'

function splitParts(value: unknown): string[] {
  return text(value)
    .split(partSeparator)
    .map((part) => part.trim())
    .filter(Boolean)
}

export function parsePresetConfig(value: unknown): PresetValues | undefined {
  const source = text(value)
  if (!source) return undefined
  let parsed: unknown
  try {
    parsed = JSON.parse(source)
  } catch {
    return undefined
  }
  if (typeof parsed !== 'object' || parsed === null || Array.isArray(parsed)) return undefined
  const values: PresetValues = {}
  for (const [key, member] of Object.entries(parsed)) {
    if (typeof member === 'string' && member.trim()) values[key] = member.trim()
    else if ((typeof member === 'number' && Number.isFinite(member)) || typeof member === 'boolean') values[key] = String(member)
  }
  return Object.keys(values).length > 0 ? values : undefined
}

// One settings object for an image set: the first value of each key wins,
// and each image keeps its own ratio, so `image_ratio` is left out.
export function mergePresetConfigs(value: unknown): PresetValues | undefined {
  const source = text(value)
  if (!source.includes(partSeparator)) return parsePresetConfig(source)
  const merged: PresetValues = {}
  for (const part of source.split(partSeparator)) {
    for (const [key, member] of Object.entries(parsePresetConfig(part) ?? {})) {
      if (key !== 'image_ratio' && !(key in merged)) merged[key] = member
    }
  }
  return Object.keys(merged).length > 0 ? merged : undefined
}

export function parseInspirationImageSet(entry: InspirationEntry): ImageSetEntry[] {
  const prompts = splitParts(entry.presetPrompt)
  const settings = text(entry.presetConfig).split(partSeparator).map(parsePresetConfig)
  return splitParts(entry.mediaUrl).map((mediaUrl, i) => ({
    index: i + 1,
    mediaUrl,
    prompt: prompts[i] ?? '',
    imageRatio: settings[i]?.image_ratio ?? '',
  }))
}

export function isSameStyleReady(entry: InspirationEntry): boolean {
  if (isImageSetEntry(entry)) {
    const images = parseInspirationImageSet(entry)
    return images.length > 0 && images.every((image) => isRemoteUrl(image.mediaUrl))
  }
  return text(entry.presetPrompt) !== ''
}

export function toReferenceItem(entry: InspirationEntry, now: number): SameStyleReferenceItem {
  return {
    id: entry.id,
    name: entry.name ?? '',
    mediaType: isVideoEntry(entry) ? 'video' : 'image',
    filePath: text(entry.mediaUrl),
    promptStatus: 'success',
    reusePrompt: entry.presetPrompt ?? '',
    createdAt: now,
    updatedAt: now,
  }
}

export function sameStyleFileStem(productImagePath: string, entryName: string, t: Translate): string {
  const fileName = pathBaseName(text(productImagePath))
  const dot = fileName.lastIndexOf('.')
  const product = (dot > 0 ? fileName.slice(0, dot) : fileName).trim() || t('inspirationPage.productImageFallback')
  const entry = text(entryName) || t('inspirationPage.inspirationFallback')
  return `${product}_${t('inspirationPage.sameStyleFileStem')}_${entry}`
}

const extensionPattern = /\.([a-z0-9]{1,10})$/i

function addressExtension(address: string): string | undefined {
  try {
    const last = new URL(address.trim()).pathname.split('/').pop() ?? ''
    return extensionPattern.exec(last)?.[1]
  } catch {
    return undefined
  }
}

// The name a downloaded gallery file is asked to carry in the local cache.
export function inspirationCacheName(name: unknown, address: string, mediaType: 'image' | 'video'): string {
  const cleaned = Array.from((text(name) || 'inspiration').replace(/[/\\?%*:|"<>]/g, '_'))
    .slice(0, 120)
    .join('')
  if (extensionPattern.test(cleaned)) return cleaned
  return `${cleaned}.${addressExtension(address) ?? (mediaType === 'video' ? 'mp4' : 'jpg')}`
}

// Downloads a gallery address into the workspace's inspiration cache and
// answers the local path.
export function downloadInspirationToCache(
  download: (url: string, suggestedName: string) => Promise<string>,
  address: string,
  name: unknown,
  mediaType: 'image' | 'video',
): Promise<string> {
  return download(address.trim(), inspirationCacheName(name, address, mediaType))
}
