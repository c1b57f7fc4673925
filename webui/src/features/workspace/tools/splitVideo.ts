// Cutting a canvas video into parts of at most 15 seconds, written into the
// product's folder and imported onto the canvas in order.
import { useCallback, useRef, useState } from 'react'
import { useTranslation } from 'react-i18next'
import { toast } from 'sonner'
import { videoSegmentNameTemplate } from '../../../shared/features/vocabulary'
import { localizeBackendError } from '../../../shared/i18n/backendMessages'
import { ipc, toAssetUrl } from '../../../shared/ipc'
import { probeVideo } from '../../../shared/media/video'
import type { ImportResult } from '../dropPaths'
import { fileNameOf } from '../sceneDocument'

const texts = 'productWorkspace.mediaTools.split.'
export const splitErrorDurationMs = 12000
const shortestSec = 15
const longestSec = 180

type NoticeId = string | number

export interface SplitNotices {
  loading(text: string): NoticeId
  success(text: string, id: NoticeId): void
  warning(text: string, id: NoticeId): void
  error(text: string, options?: { id?: NoticeId; duration?: number }): void
}

export interface SplitDeps {
  productDir: string
  t: (key: string, params?: Record<string, unknown>) => string
  durationOf(path: string): Promise<number>
  split(sourcePath: string, outputDir: string, template: string): Promise<{ path: string }[]>
  importAsset(path: string): Promise<ImportResult>
  localizeError(error: unknown, fallback: string): string
  notices: SplitNotices
}

export async function splitVideoToCanvas(rawPath: string, deps: SplitDeps): Promise<void> {
  const { t, notices } = deps
  const path = rawPath.trim()
  const folder = deps.productDir.trim()
  if (!path) {
    notices.error(t(`${texts}assetNotFound`))
    return
  }
  if (!folder) {
    notices.error(t(`${texts}invalidFolder`))
    return
  }
  const id = notices.loading(t(`${texts}running`))
  let segments: { path: string }[]
  try {
    const duration = await deps.durationOf(path)
    if (!(duration > shortestSec && duration <= longestSec)) {
      notices.error(t(`${texts}durationRange`), { id, duration: splitErrorDurationMs })
      return
    }
    segments = await deps.split(path, folder, videoSegmentNameTemplate(t))
  } catch (error) {
    notices.error(deps.localizeError(error, t(`${texts}failed`)), { id, duration: splitErrorDurationMs })
    return
  }
  const failures: string[] = []
  for (const segment of segments) {
    const result = await deps.importAsset(segment.path)
    if (!result.ok) failures.push(t(`${texts}failedItem`, { name: fileNameOf(segment.path), reason: result.reason }))
  }
  const added = segments.length - failures.length
  if (segments.length > 0 && failures.length === 0) {
    notices.success(t(`${texts}allAdded`, { count: added }), id)
  } else if (added > 0) {
    notices.warning(t(`${texts}someAdded`, { added, total: segments.length }), id)
    notices.error(failures[0] ?? t(`${texts}someFailed`))
  } else {
    notices.error(failures[0] ?? t(`${texts}noneAdded`), { id })
  }
}

export interface VideoSplitArgs {
  productDir: string
  importAsset(path: string): Promise<ImportResult>
}

const toastNotices: SplitNotices = {
  loading: (text) => toast.loading(text),
  success: (text, id) => toast.success(text, { id }),
  warning: (text, id) => toast.warning(text, { id }),
  error: (text, options) => toast.error(text, options),
}

// The item menu's "Split 15s": one split at a time.
export function useVideoSplit({ productDir, importAsset }: VideoSplitArgs): { splitting: boolean; split(path: string): void } {
  const { t } = useTranslation()
  const [splitting, setSplitting] = useState(false)
  const running = useRef(false)
  const split = useCallback(
    (path: string) => {
      if (running.current) return
      running.current = true
      setSplitting(true)
      void splitVideoToCanvas(path, {
        productDir,
        t: (key, params) => t(key, params ?? {}),
        durationOf: async (source) => (await probeVideo(source, toAssetUrl)).durationSec,
        split: (source, dir, template) => ipc.splitVideoInto15sSegments(source, dir, template),
        importAsset,
        localizeError: localizeBackendError,
        notices: toastNotices,
      }).finally(() => {
        running.current = false
        setSplitting(false)
      })
    },
    [importAsset, productDir, t],
  )
  return { splitting, split }
}
