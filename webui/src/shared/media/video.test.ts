import { describe, expect, it, vi } from 'vitest'
import { checkVideoDuration, checkVideoResolution, ensureLocalVideo, storyboardFileFor, suggestVideoFileName } from './video'

describe('reference video checks', () => {
  it.each([2, 1.9995, 15.0004, 8])('accepts a duration of %s s', (seconds) => {
    expect(() => checkVideoDuration(seconds)).not.toThrow()
  })

  it.each([
    [15.01, '视频时长须在 2～15 秒之间（当前约 15.01 秒），任务未创建。'],
    [1.5, '视频时长须在 2～15 秒之间（当前约 1.50 秒），任务未创建。'],
    [0, '无法读取视频时长，请确认文件有效。'],
    [Number.NaN, '无法读取视频时长，请确认文件有效。'],
  ])('refuses a duration of %s s', (seconds, message) => {
    expect(() => checkVideoDuration(seconds)).toThrow(message)
  })

  it('checks the shorter side of the resolution', () => {
    expect(() => checkVideoResolution(1280, 720)).not.toThrow()
    expect(() => checkVideoResolution(480, 854)).not.toThrow()
    expect(() => checkVideoResolution(1920, 1080)).toThrow(
      '视频分辨率短边须在 480～720 像素之间（当前约 1920×1080），请选择符合要求的素材。',
    )
  })

  it.each([
    ['https://cdn.example/videos/clip', 'clip.mp4'],
    ['https://cdn.example/videos/clip.mov?x=1', 'clip.mov'],
    ['https://cdn.example/', 'remote.mp4'],
    ['https://exa mple.com:99999/x', 'remote_42.mp4'],
    ['/home/u/v.mp4', 'v.mp4'],
    ['C:\\clips\\a.mp4', 'a.mp4'],
    ['/home/u/', 'video.mp4'],
  ])('suggests a file name for %s', (address, name) => {
    expect(suggestVideoFileName(address, () => 42)).toBe(name)
  })

  it('downloads remote videos and keeps local paths', async () => {
    const download = vi.fn(async () => '/cache/clip.mp4')
    await expect(ensureLocalVideo(' https://cdn.example/v/clip ', download)).resolves.toBe('/cache/clip.mp4')
    expect(download).toHaveBeenCalledWith('https://cdn.example/v/clip', 'clip.mp4')
    await expect(ensureLocalVideo('/v.mp4', download)).resolves.toBe('/v.mp4')
    await expect(ensureLocalVideo('  ', download)).rejects.toThrow('请选择视频。')
  })

  it.each([
    ['/a/strip.PNG', '/a/strip_storyboard.txt'],
    ['/a/strip.jpeg', '/a/strip_storyboard.txt'],
    ['/a/strip.gif', '/a/strip.gif'],
  ])('names the storyboard of %s', (image, text) => {
    expect(storyboardFileFor(image)).toBe(text)
  })
})

describe('probeVideo', async () => {
  const { probeVideo, videoProbeTimeoutMs } = await import('./video')

  function fakeVideo(metadata: { duration: number; videoWidth: number; videoHeight: number }) {
    const element = document.createElement('video')
    for (const [key, value] of Object.entries(metadata)) Object.defineProperty(element, key, { value, configurable: true })
    element.load = vi.fn()
    const create = vi.spyOn(document, 'createElement').mockReturnValueOnce(element)
    return { element, restore: () => create.mockRestore() }
  }

  it('reads duration and size once the metadata is usable, and detaches the source', async () => {
    const { element, restore } = fakeVideo({ duration: 8.5, videoWidth: 720, videoHeight: 1280 })
    const probing = probeVideo('/clips/a b.mp4', (path) => `/asset/${encodeURIComponent(path)}`)
    expect(element.getAttribute('src')).toBe('/asset/%2Fclips%2Fa%20b.mp4')
    expect(element.muted).toBe(true)
    element.dispatchEvent(new Event('loadedmetadata'))
    await expect(probing).resolves.toEqual({ durationSec: 8.5, width: 720, height: 1280 })
    expect(element.hasAttribute('src')).toBe(false)
    restore()
  })

  it('loads remote addresses as they are and reports a load error', async () => {
    const { element, restore } = fakeVideo({ duration: Number.NaN, videoWidth: 0, videoHeight: 0 })
    const probing = probeVideo(' https://cdn.example/v.mp4 ', () => 'unused')
    expect(element.getAttribute('src')).toBe('https://cdn.example/v.mp4')
    element.dispatchEvent(new Event('error'))
    await expect(probing).rejects.toThrow('视频加载失败，请检查格式与路径。')
    restore()
  })

  it('gives up after the time-out when the metadata never becomes usable', async () => {
    vi.useFakeTimers()
    const { element, restore } = fakeVideo({ duration: Number.POSITIVE_INFINITY, videoWidth: 640, videoHeight: 480 })
    const probing = probeVideo('/a.mp4', (path) => path)
    element.dispatchEvent(new Event('canplay'))
    vi.advanceTimersByTime(videoProbeTimeoutMs)
    await expect(probing).rejects.toThrow('读取视频信息超时，请重试或更换素材。')
    vi.useRealTimers()
    restore()
  })
})
