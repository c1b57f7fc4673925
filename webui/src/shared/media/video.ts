// Reference-video checks before a cloud task is created. The messages are the
// fixed texts the dialogs show as they are.
import { isRemoteUrl } from '../points/cloudInputs'

export const videoMessages = {
  loadFailed: '视频加载失败，请检查格式与路径。',
  timeout: '读取视频信息超时，请重试或更换素材。',
  noDuration: '无法读取视频时长，请确认文件有效。',
  noResolution: '无法读取视频分辨率，请确认文件有效。',
  chooseVideo: '请选择视频。',
}

export const videoProbeTimeoutMs = 20000
export const frameStripImageRatio = '9:16'

export interface VideoInfo {
  durationSec: number
  width: number
  height: number
}

const positiveFinite = (n: number) => Number.isFinite(n) && n > 0

export function probeVideo(
  pathOrUrl: string,
  toAssetUrl: (path: string) => string,
  timeoutMs: number = videoProbeTimeoutMs,
): Promise<VideoInfo> {
  const element = document.createElement('video')
  element.muted = true
  element.playsInline = true
  element.preload = 'auto'
  const ready = () => positiveFinite(element.duration) && element.videoWidth >= 2 && element.videoHeight >= 2
  return new Promise<VideoInfo>((resolve, reject) => {
    const timer = setTimeout(() => finish(new Error(videoMessages.timeout)), timeoutMs)
    const events = ['loadedmetadata', 'loadeddata', 'canplay'] as const
    const onProgress = () => {
      if (ready()) finish()
    }
    const onError = () => finish(new Error(videoMessages.loadFailed))
    function finish(error?: Error) {
      clearTimeout(timer)
      for (const name of events) element.removeEventListener(name, onProgress)
      element.removeEventListener('error', onError)
      const info = { durationSec: element.duration, width: element.videoWidth, height: element.videoHeight }
      element.removeAttribute('src')
      element.load()
      if (error) return reject(error)
      if (!positiveFinite(info.durationSec)) return reject(new Error(videoMessages.noDuration))
      if (info.width < 2 || info.height < 2) return reject(new Error(videoMessages.noResolution))
      resolve(info)
    }
    for (const name of events) element.addEventListener(name, onProgress)
    element.addEventListener('error', onError)
    element.src = isRemoteUrl(pathOrUrl) ? pathOrUrl.trim() : toAssetUrl(pathOrUrl)
  })
}

export function checkVideoDuration(seconds: number): void {
  if (!positiveFinite(seconds)) throw new Error(videoMessages.noDuration)
  if (seconds < 2 - 0.001 || seconds > 15 + 0.001) {
    throw new Error(`视频时长须在 2～15 秒之间（当前约 ${seconds.toFixed(2)} 秒），任务未创建。`)
  }
}

export function checkVideoResolution(width: number, height: number): void {
  const shorter = Math.min(width, height)
  if (shorter < 479.5 || shorter > 720.5) {
    throw new Error(`视频分辨率短边须在 480～720 像素之间（当前约 ${width}×${height}），请选择符合要求的素材。`)
  }
}

export function suggestVideoFileName(pathOrUrl: string, now: () => number = Date.now): string {
  const text = pathOrUrl.trim()
  if (isRemoteUrl(text)) {
    let pathname: string
    try {
      pathname = new URL(text).pathname
    } catch {
      return `remote_${now()}.mp4`
    }
    const segments = pathname.split('/').filter(Boolean)
    const name = segments.length > 0 ? segments[segments.length - 1] : 'remote'
    return name.includes('.') ? name : `${name}.mp4`
  }
  const last = text.split(/[\\/]/).pop() ?? ''
  return last || 'video.mp4'
}

export async function ensureLocalVideo(
  pathOrUrl: string,
  download: (url: string, suggestedName: string) => Promise<string>,
): Promise<string> {
  const text = (pathOrUrl ?? '').trim()
  if (!text) throw new Error(videoMessages.chooseVideo)
  return isRemoteUrl(text) ? download(text, suggestVideoFileName(text)) : text
}

export function storyboardFileFor(imagePath: string): string {
  return imagePath.replace(/\.(png|jpe?g|webp)$/i, '_storyboard.txt')
}
