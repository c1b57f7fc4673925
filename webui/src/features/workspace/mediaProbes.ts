// Browser-side looks at a canvas item's file: its natural pixel size, and the
// cover frame of a video with a play badge drawn on it.

export interface PixelSize {
  width: number
  height: number
}

export const sizeProbeLimitMs = 6000
export const coverLimitMs = 5000
const coverSeekTimes = [0.05, 0.2, 0.5, 1]
const blackMeanLimit = 10

function withTimeout<T>(limitMs: number, start: (settle: (value: T | null) => void) => () => void): Promise<T | null> {
  return new Promise((resolve) => {
    let done = false
    let cleanup = () => {}
    const settle = (value: T | null) => {
      if (done) return
      done = true
      clearTimeout(timer)
      cleanup()
      resolve(value)
    }
    const timer = setTimeout(() => settle(null), limitMs)
    cleanup = start(settle)
  })
}

// The natural size of a picture or a video's frames; null after the limit or
// on an error.
export function probePixelSize(url: string, mediaType: 'image' | 'video', limitMs = sizeProbeLimitMs): Promise<PixelSize | null> {
  const positive = (width: number, height: number) => (width > 0 && height > 0 ? { width, height } : null)
  if (mediaType === 'video') {
    return withTimeout<PixelSize>(limitMs, (settle) => {
      const video = document.createElement('video')
      video.muted = true
      video.preload = 'metadata'
      video.onloadedmetadata = () => settle(positive(video.videoWidth, video.videoHeight))
      video.onerror = () => settle(null)
      video.src = url
      return () => {
        video.removeAttribute('src')
        video.load()
      }
    })
  }
  return withTimeout<PixelSize>(limitMs, (settle) => {
    const image = new Image()
    image.onload = () => settle(positive(image.naturalWidth, image.naturalHeight))
    image.onerror = () => settle(null)
    image.src = url
    return () => {
      image.onload = null
      image.onerror = null
    }
  })
}

function seek(video: HTMLVideoElement, time: number): Promise<boolean> {
  return new Promise((resolve) => {
    const done = (ok: boolean) => {
      video.removeEventListener('seeked', onSeeked)
      video.removeEventListener('error', onError)
      resolve(ok)
    }
    const onSeeked = () => done(true)
    const onError = () => done(false)
    video.addEventListener('seeked', onSeeked)
    video.addEventListener('error', onError)
    try {
      video.currentTime = time
    } catch {
      done(false)
    }
  })
}

function isBlack(source: HTMLCanvasElement): boolean {
  const probe = document.createElement('canvas')
  probe.width = 24
  probe.height = 24
  const context = probe.getContext('2d')
  if (!context) return false
  context.drawImage(source, 0, 0, 24, 24)
  const { data } = context.getImageData(0, 0, 24, 24)
  let sum = 0
  for (let i = 0; i < data.length; i += 4) sum += (data[i] + data[i + 1] + data[i + 2]) / 3
  return sum / 576 < blackMeanLimit
}

function drawPlayBadge(context: CanvasRenderingContext2D, width: number, height: number): void {
  const cx = width / 2
  const cy = height / 2
  const r = Math.max(22, Math.round(0.11 * Math.min(width, height)))
  context.beginPath()
  context.arc(cx, cy, r, 0, Math.PI * 2)
  context.fillStyle = 'rgba(17,24,39,0.72)'
  context.fill()
  context.lineWidth = 2
  context.strokeStyle = 'rgba(226,232,240,0.95)'
  context.stroke()
  context.beginPath()
  context.moveTo(cx - Math.round(0.35 * r), cy - Math.round(0.45 * r))
  context.lineTo(cx - Math.round(0.35 * r), cy + Math.round(0.45 * r))
  context.lineTo(cx + Math.round(0.5 * r), cy)
  context.closePath()
  context.fillStyle = 'rgba(226,232,240,0.95)'
  context.fill()
}

// The first frame that is not black at 0.05, 0.2, 0.5 or 1 s, with a play
// badge, as a JPEG data URL; null when every frame is black, on an error or
// after the limit.
export function buildVideoCover(url: string, limitMs = coverLimitMs): Promise<string | null> {
  return withTimeout<string>(limitMs, (settle) => {
    const video = document.createElement('video')
    video.muted = true
    video.playsInline = true
    video.preload = 'metadata'
    video.crossOrigin = 'anonymous'
    let cancelled = false
    const grab = async () => {
      const duration = Number.isFinite(video.duration) ? video.duration : 0
      for (const wanted of coverSeekTimes) {
        if (cancelled) return
        const time = duration > 0 ? Math.min(wanted, duration - 0.01) : 0
        await seek(video, Math.max(0, time))
        if (cancelled) return
        const width = video.videoWidth || 640
        const height = video.videoHeight || 360
        const frame = document.createElement('canvas')
        frame.width = width
        frame.height = height
        const context = frame.getContext('2d')
        if (!context) break
        context.drawImage(video, 0, 0, width, height)
        if (isBlack(frame)) continue
        drawPlayBadge(context, width, height)
        settle(frame.toDataURL('image/jpeg', 0.86))
        return
      }
      settle(null)
    }
    video.onloadedmetadata = () => {
      grab().catch(() => settle(null))
    }
    video.onerror = () => settle(null)
    video.src = url
    return () => {
      cancelled = true
      video.onloadedmetadata = null
      video.onerror = null
      video.removeAttribute('src')
      video.load()
    }
  })
}
