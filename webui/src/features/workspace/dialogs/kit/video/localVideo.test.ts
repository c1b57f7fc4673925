import { describe, expect, it } from 'vitest'
import { videoDisplayName, videoFormatParams, videoLimits } from './localVideo'

const texts: Record<string, string> = {
  'productWorkspace.shared.noVideoSelected': 'No video selected',
  'productWorkspace.shared.remoteVideo': 'Remote video',
  'productWorkspace.shared.remoteVideoSuffix': '(remote)',
}
const t = (key: string) => texts[key] ?? key

describe('videoDisplayName', () => {
  it.each([
    ['   ', 'No video selected'],
    ['https://cdn.example/v/abc', 'abc(remote)'],
    ['  https://cdn.example/v/clip.mp4?sig=1  ', 'clip.mp4'],
    ['https://cdn.example/', 'Remote video(remote)'],
    ['http://[bad', 'Remote video'],
    ['/videos/a b.mov', 'a b.mov'],
    ['C:\\clips\\shot.MP4', 'shot.MP4'],
  ])('%j shows %j', (value, name) => {
    expect(videoDisplayName(value, t)).toBe(name)
  })
})

describe('videoLimits', () => {
  const mib = 1024 * 1024
  it.each([
    [undefined, ['mp4', 'mov'], 50 * mib],
    [{ allowedExtensions: [], maxBytes: 0 }, ['mp4', 'mov'], 50 * mib],
    [{ allowedExtensions: ['.MP4', ' webm '], maxBytes: -5 }, ['mp4', 'webm'], 50 * mib],
    [{ maxBytes: 7 * mib }, ['mp4', 'mov'], 7 * mib],
  ])('%j gives %j up to %d bytes', (constraints, extensions, maxBytes) => {
    expect(videoLimits(constraints)).toEqual({ extensions, maxBytes })
  })

  it('words the warning with the formats joined by 、 and whole MiB', () => {
    expect(videoFormatParams(videoLimits())).toEqual({ formats: 'mp4、mov', maxMb: '50' })
    expect(videoFormatParams({ extensions: ['webm'], maxBytes: 2.6 * 1024 * 1024 })).toEqual({ formats: 'webm', maxMb: '3' })
  })
})
