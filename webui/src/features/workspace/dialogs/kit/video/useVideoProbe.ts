// Reading a source video's length and size in the dialogs.
import { useEffect, useState } from 'react'
import { localizeBackendError } from '../../../../../shared/i18n/backendMessages'
import { toAssetUrl } from '../../../../../shared/ipc'
import { checkVideoDuration, checkVideoResolution, probeVideo, type VideoInfo } from '../../../../../shared/media/video'
import { errorMessageOf, type Problem } from '../submitSteps'

// Named here: its key is only numbered.
const texts = { videoCheckFailed: 'productWorkspace.auto.k84' }

// Probes the video (a local path through its asset address) and applies the
// 2–15 s and 480–720 px checks; throws their messages.
export async function checkedVideo(video: string): Promise<VideoInfo> {
  const info = await probeVideo(video, toAssetUrl)
  checkVideoDuration(info.durationSec)
  checkVideoResolution(info.width, info.height)
  return info
}

// The checked video, or the failed check: the probe's or a check's message
// in the UI language, else "Video validation failed.".
export async function readCheckedVideo(video: string): Promise<{ info: VideoInfo } | { problem: Problem }> {
  const fallback = texts.videoCheckFailed
  try {
    return { info: await checkedVideo(video) }
  } catch (error) {
    const text = localizeBackendError(errorMessageOf(error, ''), '')
    return { problem: text ? { key: fallback, text } : { key: fallback } }
  }
}

// The duration of the video while the dialog is open; null while unknown or
// when reading failed. An answer for an older video or opening is dropped.
export function useMeasuredDuration(open: boolean, video: string): number | null {
  const [measured, setMeasured] = useState<{ video: string; seconds: number | null } | null>(null)
  const chosen = video.trim()
  useEffect(() => {
    if (!open || !chosen) return
    let current = true
    probeVideo(chosen, toAssetUrl)
      .then((info) => current && setMeasured({ video: chosen, seconds: info.durationSec }))
      .catch(() => current && setMeasured({ video: chosen, seconds: null }))
    return () => {
      current = false
    }
  }, [open, chosen])
  return open && measured?.video === chosen ? measured.seconds : null
}
