import { describe, expect, it } from 'vitest'
import { hasPrompt, isOutstanding, isVideoAsset, matchesMedia, promptStatusKey, sameStyleHint, type AssetLibraryItem } from './assetModel'

const item = (patch: Partial<AssetLibraryItem>): AssetLibraryItem => ({ id: 'a', name: 'a', mediaType: 'image', filePath: '/a.png', ...patch })

describe('asset rules', () => {
  it.each([
    [{ mediaType: 'video', filePath: '/a.png' }, true],
    [{ mediaType: 'image', filePath: '/a.MOV' }, true],
    [{ mediaType: 'image', filePath: '/a.webm' }, true],
    [{ mediaType: 'image', filePath: '/a.mkv' }, false],
    [{ mediaType: 'image', filePath: '/mov' }, false],
  ])('%j is a video: %s', (patch, video) => {
    expect(isVideoAsset(item(patch))).toBe(video)
    expect(matchesMedia(item(patch), 'video')).toBe(video)
    expect(matchesMedia(item(patch), 'image')).toBe(!video)
    expect(matchesMedia(item(patch), 'all')).toBe(true)
  })

  it.each([
    [{ promptStatus: 'success' }, true, false, 'assetLibrary.sameStyle'],
    [{ promptStatus: 'failed', reusePrompt: ' kept ' }, true, false, 'assetLibrary.sameStyle'],
    [{ promptStatus: 'failed', promptError: ' no sign-in ' }, false, false, 'no sign-in'],
    [{ promptStatus: 'failed', promptError: '  ' }, false, false, 'assetLibrary.promptGenerateFailed'],
    [{ promptStatus: 'pending' }, false, true, 'assetLibrary.waitPromptReady'],
    [{ promptStatus: 'generating', reusePrompt: '' }, false, true, 'assetLibrary.waitPromptReady'],
  ])('%j: prompt %s, outstanding %s, hint %s', (patch, prompt, outstanding, hint) => {
    expect(hasPrompt(item(patch))).toBe(prompt)
    expect(isOutstanding(item(patch))).toBe(outstanding)
    expect(sameStyleHint(item(patch), (key) => key)).toBe(hint)
  })

  it.each([
    ['pending', 'assetLibrary.promptStatusPending'],
    ['failed', 'assetLibrary.promptStatusFailed'],
    ['other', ''],
    [undefined, ''],
  ])('status %j reads %j', (status, key) => {
    expect(promptStatusKey(status)).toBe(key)
  })
})
