import { describe, expect, it } from 'vitest'
import { endsWithExtension, libraryVideoExtensions, resultVideoExtensions, videoExtensions } from './videoFiles'

describe('video file endings', () => {
  it.each([
    ['/p/Clip.MP4 ', [true, true, true]],
    ['/p/clip.m4v', [true, true, false]],
    ['/p/clip.mkv', [false, true, false]],
    ['/p/clip.webm', [true, true, true]],
    ['/p/mp4', [false, false, false]],
    ['/p/mp4.png', [false, false, false]],
  ])('%s is a video for the canvas, a task result and the library: %s', (path, expected) => {
    expect([videoExtensions, resultVideoExtensions, libraryVideoExtensions].map((list) => endsWithExtension(path, list))).toEqual(expected)
  })
})
