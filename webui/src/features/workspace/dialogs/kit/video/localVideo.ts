// The source-video field's rules: its file limits and the name it shows.
import { normalizeExtensions } from '../../../../../shared/media/mediaFiles'
import { isRemoteUrl } from '../../../../../shared/points/cloudInputs'

export const defaultVideoExtensions = ['mp4', 'mov']
export const defaultVideoMaxBytes = 50 * 1024 * 1024

export interface VideoConstraints {
  allowedExtensions?: readonly string[]
  maxBytes?: number
}

export interface VideoLimits {
  extensions: string[]
  maxBytes: number
}

// The given extensions (no dot, lower case) and size, else mp4/mov and 50 MiB.
export function videoLimits(constraints?: VideoConstraints | null): VideoLimits {
  const maxBytes = constraints?.maxBytes
  return {
    extensions: normalizeExtensions(constraints?.allowedExtensions ? [...constraints.allowedExtensions] : undefined) ?? [
      ...defaultVideoExtensions,
    ],
    maxBytes: typeof maxBytes === 'number' && Number.isFinite(maxBytes) && maxBytes > 0 ? maxBytes : defaultVideoMaxBytes,
  }
}

// The warning's parameters: the formats joined by "、", the limit in whole MiB.
export const videoFormatParams = (limits: VideoLimits) => ({
  formats: limits.extensions.join('、'),
  maxMb: (limits.maxBytes / (1024 * 1024)).toFixed(0),
})

type Translate = (key: string) => string

// What the field calls a chosen video: a local file's name, or the last
// segment of an address ("(remote)" added when it has no extension).
export function videoDisplayName(value: string, t: Translate): string {
  const text = value.trim()
  if (!text) return t('productWorkspace.shared.noVideoSelected')
  if (!isRemoteUrl(text)) return text.split(/[/\\]/).pop() ?? text
  let pathname: string
  try {
    pathname = new URL(text).pathname
  } catch {
    return t('productWorkspace.shared.remoteVideo')
  }
  const name = pathname.split('/').filter(Boolean).pop() || t('productWorkspace.shared.remoteVideo')
  return name.includes('.') ? name : `${name}${t('productWorkspace.shared.remoteVideoSuffix')}`
}
