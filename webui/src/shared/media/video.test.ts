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
