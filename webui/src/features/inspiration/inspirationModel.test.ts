import { describe, expect, it, vi } from 'vitest'
import {
  downloadInspirationToCache,
  inspirationCacheName,
  isSameStyleReady,
  mergePresetConfigs,
  parseInspirationImageSet,
  parsePresetConfig,
  sameStyleFileStem,
  toReferenceItem,
  type InspirationEntry,
} from './inspirationModel'

const entry = (overrides: Partial<InspirationEntry>): InspirationEntry => ({ id: 'e1', name: 'Spring', ...overrides })

describe('parsePresetConfig', () => {
  it.each([
    [undefined, undefined],
    ['  ', undefined],
    ['not json', undefined],
    ['[1]', undefined],
    ['{"a":"  ","b":null,"c":{}}', undefined],
    ['{"image_ratio":" 3:4 ","duration":5,"hd":false,"blank":"","list":[1]}', { image_ratio: '3:4', duration: '5', hd: 'false' }],
  ])('reads %j as %j', (text, values) => {
    expect(parsePresetConfig(text)).toEqual(values)
  })
})

describe('mergePresetConfigs', () => {
  it.each([
    ['{"image_ratio":"1:1","style":"soft"}', { image_ratio: '1:1', style: 'soft' }],
    ['{"image_ratio":"1:1","style":"soft"}@@{"image_ratio":"3:4","style":"bold","light":"warm"}', { style: 'soft', light: 'warm' }],
    ['{"image_ratio":"1:1"}@@{"image_ratio":"3:4"}', undefined],
    ['junk@@{"model_key":"m2"}', { model_key: 'm2' }],
  ])('merges %j into %j', (text, values) => {
    expect(mergePresetConfigs(text)).toEqual(values)
  })
})

describe('parseInspirationImageSet', () => {
  it('pairs the parts by position; missing prompts and ratios stay empty', () => {
    const set = entry({
      mediaType: 'image_set',
      mediaUrl: 'https://c/1.png @@ https://c/2.png@@@@https://c/3.png',
      presetPrompt: 'garden@@beach',
      presetConfig: '{"image_ratio":"3:4"}',
    })
    expect(parseInspirationImageSet(set)).toEqual([
      { index: 1, mediaUrl: 'https://c/1.png', prompt: 'garden', imageRatio: '3:4' },
      { index: 2, mediaUrl: 'https://c/2.png', prompt: 'beach', imageRatio: '' },
      { index: 3, mediaUrl: 'https://c/3.png', prompt: '', imageRatio: '' },
    ])
  })
})

describe('isSameStyleReady', () => {
  it.each([
    [entry({ mediaType: 'image', presetPrompt: 'soft light' }), true],
    [entry({ mediaType: 'video', presetPrompt: '  ' }), false],
    [entry({ mediaType: 'image_set', mediaUrl: 'https://c/1.png@@http://c/2.png' }), true],
    [entry({ mediaType: 'image_set', mediaUrl: 'https://c/1.png@@/Users/me/2.png', presetPrompt: 'a@@b' }), false],
    [entry({ mediaType: 'image_set', mediaUrl: ' @@ ', presetPrompt: 'a' }), false],
  ])('%j → %s', (candidate, ready) => {
    expect(isSameStyleReady(candidate)).toBe(ready)
  })
})

describe('toReferenceItem', () => {
  it('shapes an entry as a library asset with its preset prompt', () => {
    expect(toReferenceItem(entry({ mediaType: 'video', mediaUrl: ' https://c/v.mp4 ', presetPrompt: 'spin' }), 7)).toEqual({
      id: 'e1',
      name: 'Spring',
      mediaType: 'video',
      filePath: 'https://c/v.mp4',
      promptStatus: 'success',
      reusePrompt: 'spin',
      createdAt: 7,
      updatedAt: 7,
    })
    expect(toReferenceItem(entry({ mediaType: 'image_set' }), 1).mediaType).toBe('image')
  })
})

describe('sameStyleFileStem', () => {
  const t = (key: string) => ({ 'inspirationPage.productImageFallback': 'product', 'inspirationPage.sameStyleFileStem': 'same-style', 'inspirationPage.inspirationFallback': 'idea' })[key] ?? key
  it.each([
    ['/w/shoe.final.png', ' Spring ', 'shoe.final_same-style_Spring'],
    ['C:\\w\\bag.jpg', '', 'bag_same-style_idea'],
    ['', 'Beach', 'product_same-style_Beach'],
    ['/w/.env', 'x', '.env_same-style_x'],
  ])('%j + %j → %j', (path, name, stem) => {
    expect(sameStyleFileStem(path, name, t)).toBe(stem)
  })
})

describe('inspirationCacheName', () => {
  it.each([
    ['a/b:c?*', 'https://c/m/pic.PNG?x=1', 'image', 'a_b_c__.PNG'],
    ['clip.mov', 'https://c/v', 'video', 'clip.mov'],
    ['  ', 'https://c/v/stream', 'video', 'inspiration.mp4'],
    ['Sunset', 'not a url', 'image', 'Sunset.jpg'],
    ['x'.repeat(130), 'https://c/p.webp', 'image', `${'x'.repeat(120)}.webp`],
  ] as const)('%j from %j → %j', (name, address, kind, expected) => {
    expect(inspirationCacheName(name, address, kind)).toBe(expected)
  })

  it('downloads the trimmed address under that name', async () => {
    const download = vi.fn(async () => '/ws/.cache/inspirations/Sunset_1.png')
    await expect(downloadInspirationToCache(download, ' https://c/s.png ', 'Sunset', 'image')).resolves.toBe(
      '/ws/.cache/inspirations/Sunset_1.png',
    )
    expect(download).toHaveBeenCalledWith('https://c/s.png', 'Sunset.png')
  })
})
