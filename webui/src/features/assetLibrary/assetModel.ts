// Pure rules of the asset library page.
import type { SameStyleReferenceItem } from '../inspiration'
import { libraryVideoExtensions } from '../../shared/media/videoFiles'

export interface AssetLibraryItem extends SameStyleReferenceItem {
  promptError?: string | null
}

export type MediaFilter = 'all' | 'image' | 'video'

export const assetPollMs = 4000
export const assetPickerExtensions = ['png', 'jpg', 'jpeg', 'webp', 'gif', 'avif', 'bmp', ...libraryVideoExtensions]

export function isVideoAsset(item: Pick<AssetLibraryItem, 'mediaType' | 'filePath'>): boolean {
  if (item.mediaType === 'video') return true
  const path = item.filePath ?? ''
  const dot = path.lastIndexOf('.')
  return dot >= 0 && libraryVideoExtensions.includes(path.slice(dot + 1).toLowerCase())
}

export const hasPrompt = (item: AssetLibraryItem) => item.promptStatus === 'success' || (item.reusePrompt ?? '').trim() !== ''

export const isOutstanding = (item: AssetLibraryItem) => item.promptStatus === 'pending' || item.promptStatus === 'generating'

const statusKeys: Record<string, string> = {
  pending: 'assetLibrary.promptStatusPending',
  generating: 'assetLibrary.promptStatusGenerating',
  success: 'assetLibrary.promptStatusSuccess',
  failed: 'assetLibrary.promptStatusFailed',
}
export const promptStatusKey = (status: string | undefined) => statusKeys[status ?? ''] ?? ''

export const matchesMedia = (item: AssetLibraryItem, filter: MediaFilter) =>
  filter === 'all' || (filter === 'video') === isVideoAsset(item)

// The tooltip of the same-style button: why it is disabled, when it is.
export function sameStyleHint(item: AssetLibraryItem, translate: (key: string) => string): string {
  if (hasPrompt(item)) return translate('assetLibrary.sameStyle')
  if (item.promptStatus === 'failed') return (item.promptError ?? '').trim() || translate('assetLibrary.promptGenerateFailed')
  return translate('assetLibrary.waitPromptReady')
}
