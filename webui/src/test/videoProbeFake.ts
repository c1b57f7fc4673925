// A stand-in for reading a video in the browser: sizes by path (or address);
// a path without one fails to load. Every probed path is recorded.
import type * as VideoModule from '../shared/media/video'

export const fakeVideos = new Map<string, VideoModule.VideoInfo>()
export const probedVideos: string[] = []

export function resetFakeVideos() {
  fakeVideos.clear()
  probedVideos.length = 0
}

export function fakeVideoModule(original: typeof VideoModule): typeof VideoModule {
  return {
    ...original,
    probeVideo: async (path, toUrl) => {
      probedVideos.push(/^https?:/i.test(path) ? path : toUrl(path))
      const info = fakeVideos.get(path)
      if (!info) throw new Error(original.videoMessages.loadFailed)
      return info
    },
  }
}
