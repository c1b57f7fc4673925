import { describe, expect, it } from 'vitest'
import type { InspirationEntry } from '../../inspiration/inspirationModel'
import {
  assetEntries,
  formatsText,
  inspirationEntries,
  inspirationUrlAllowed,
  messageOf,
  pageOf,
  productFileEntries,
  type AssetRecord,
} from './pickerEntries'

const url = (path: string) => `asset://${path}`
const images = ['png', 'jpg']

describe('productFileEntries', () => {
  it.each([
    ['/p/a.png', images, true],
    ['/p/.tmp/x.png', images, false],
    ['/p/.tmp', [], false],
    ['C:\\p\\.tmp\\x.png', images, false],
    ['/p/.hidden.png', images, false],
    ['/p/B.PNG', ['.PNG'], true],
    ['/p/clip.mp4', images, false],
    ['/p/clip.mp4', [], true],
    ['/p/noext', images, false],
    ['/p/my.tmp/x.png', images, true],
  ])('%s with %j listed: %s', (path, allowed, listed) => {
    expect(productFileEntries([path], allowed, url).length).toBe(listed ? 1 : 0)
  })

  it('names, keys and kinds the listed files', () => {
    expect(productFileEntries(['/p/a.png', '/p/v.M4V'], [], url)).toEqual([
      { key: 'product:/p/a.png', name: 'a.png', previewSrc: 'asset:///p/a.png', path: '/p/a.png', kind: 'image', source: 'product' },
      { key: 'product:/p/v.M4V', name: 'v.M4V', previewSrc: 'asset:///p/v.M4V', path: '/p/v.M4V', kind: 'video', source: 'product' },
    ])
  })
})

describe('assetEntries', () => {
  const items: AssetRecord[] = [
    { id: 'a1', name: 'Red Cup', mediaType: 'image', filePath: '/l/red.png', updatedAt: 5 },
    { id: 'a2', name: 'Spin', mediaType: 'video', filePath: '/l/spin.mp4', updatedAt: 6 },
    { id: 'a3', name: 'Blue cup', mediaType: 'image', filePath: '/l/blue.webp', updatedAt: 7 },
    { id: 'a4', name: 'Empty', mediaType: 'image', filePath: '  ' },
    { id: 'a5', name: 'Odd clip', mediaType: 'image', filePath: '/l/odd.mov' },
  ]
  const tags = [
    { assetId: 'a1', tagId: 't1' },
    { assetId: 'a2', tagId: 't1' },
  ]
  it.each([
    [[], 'all', 'all', '', ['a1', 'a2', 'a3', 'a5']],
    [['png', 'webp'], 'all', 'all', '', ['a1', 'a3']],
    [[], 'video', 'all', '', ['a2', 'a5']],
    [[], 'image', 'all', '', ['a1', 'a3']],
    [[], 'all', 't1', '', ['a1', 'a2']],
    [[], 'all', 'all', 'CUP', ['a1', 'a3']],
    [[], 'image', 't1', 'cup', ['a1']],
  ] as const)('allowed %j, media %s, tag %s, search %j → %j', (allowed, media, tagId, search, ids) => {
    const shown = assetEntries(items, tags, allowed, { media, tagId, search }, (p, v) => `${url(p)}?v=${v}`)
    expect(shown.map((e) => e.key)).toEqual(ids.map((id) => `asset:${id}`))
  })

  it('previews with the versioned address and remembers the version for playback', () => {
    const [spin] = assetEntries(items.slice(1, 2), [], [], { media: 'all', tagId: 'all', search: '' }, (p, v) => `${url(p)}?v=${v}`)
    expect(spin).toMatchObject({ kind: 'video', previewSrc: 'asset:///l/spin.mp4?v=6', playbackVersion: 6, name: 'Spin' })
  })
})

describe('pageOf', () => {
  const list = (n: number) => Array.from({ length: n }, (_, i) => i)
  it.each([
    [31, 2, 2, 2, [30], [1, 2]],
    [31, 9, 2, 2, [30], [1, 2]],
    [0, 3, 1, 1, [], [1]],
    [331, 7, 7, 12, list(30).map((i) => 180 + i), [1, 'ellipsis', 5, 6, 7, 8, 9, 'ellipsis', 12]],
    [270, 1, 1, 9, list(30), [1, 2, 3, 4, 5, 6, 7, 8, 9]],
  ])('%i items at page %i → page %i of %i', (count, page, current, pages, items, buttons) => {
    const view = pageOf(list(count), page)
    expect(view).toEqual({ items, page: current, totalPages: pages, total: count, buttons })
  })
})

describe('inspirationUrlAllowed', () => {
  it.each([
    ['https://c/m/a.PNG', 'image', ['png'], true],
    ['https://c/m/a.png?x=1', 'image', ['jpg'], false],
    ['https://c/m/picture', 'image', ['png', 'mp4'], true],
    ['https://c/m/picture', 'image', ['mp4', 'mov'], false],
    ['https://c/m/picture', 'video', ['mp4', 'png'], false],
    ['https://c/m/clip.mp4', 'video', ['mp4'], true],
    ['ftp://c/m/picture', 'image', ['png'], false],
  ] as const)('%s as %s with %j: %s', (address, kind, allowed, offered) => {
    expect(inspirationUrlAllowed(address, kind, allowed)).toBe(offered)
  })
})

describe('inspirationEntries', () => {
  const items: InspirationEntry[] = [
    { id: 'i1', name: 'Still', mediaType: 'image', mediaUrl: ' https://c/a.png ', coverUrl: '' },
    { id: 'v1', name: 'Clip', mediaType: 'video', mediaUrl: 'https://c/v.mp4', coverUrl: 'https://c/cover.jpg' },
    { id: 's1', name: 'Set', mediaType: 'image_set', mediaUrl: 'https://c/1.png@@https://c/2.gif@@https://c/3.jpg', coverUrl: '' },
    { id: 's2', name: 'Gifs', mediaType: 'image_set', mediaUrl: 'https://c/1.gif', coverUrl: 'https://c/c.png' },
    { id: 'n1', name: 'Plain', mediaType: 'image', mediaUrl: 'https://c/plain' },
    { id: 'e1', name: 'Empty', mediaType: 'image', mediaUrl: '  ' },
  ]
  const pictureName = (name: string, index: number) => `${name} — image ${index}`

  it.each([
    ['all', ['png', 'jpg', 'mp4'], ['inspiration-set-folder:s1', 'inspiration:i1', 'inspiration:v1', 'inspiration:n1']],
    ['image', ['png', 'jpg', 'mp4'], ['inspiration-set-folder:s1', 'inspiration:i1', 'inspiration:n1']],
    ['video', ['png', 'jpg', 'mp4'], ['inspiration:v1']],
    ['all', ['mp4'], ['inspiration:v1']],
  ] as const)('filter %s with %j shows %j', (media, allowed, keys) => {
    expect(inspirationEntries(items, allowed, media, pictureName).shown.map((e) => e.key)).toEqual(keys)
  })

  it('turns an image set into a folder of its allowed pictures', () => {
    const view = inspirationEntries(items, ['png', 'jpg', 'mp4'], 'all', pictureName)
    expect(view.shown[0]).toMatchObject({ name: 'Set', previewSrc: 'https://c/1.png', isImageSetFolder: true, imageSetCount: 2, path: '' })
    expect(view.sets.get('s1')).toEqual([
      { key: 'inspiration-set:s1:1', name: 'Set — image 1', previewSrc: 'https://c/1.png', path: 'https://c/1.png', kind: 'image', source: 'inspiration' },
      { key: 'inspiration-set:s1:3', name: 'Set — image 3', previewSrc: 'https://c/3.jpg', path: 'https://c/3.jpg', kind: 'image', source: 'inspiration' },
    ])
    expect(view.sets.has('s2')).toBe(false)
    expect(view.shown.find((e) => e.key === 'inspiration:v1')?.previewSrc).toBe('https://c/cover.jpg')
    expect(view.shown.find((e) => e.key === 'inspiration:i1')).toMatchObject({ path: 'https://c/a.png', previewSrc: 'https://c/a.png' })
  })
})

describe('texts', () => {
  it('lists formats with dots', () => {
    expect(formatsText(['png', '.JPG', ' '])).toBe('.png, .jpg')
  })
  it.each([
    ['  backend said no ', 'backend said no'],
    [new Error('boom'), 'boom'],
    [new Error('  '), 'fallback'],
    [undefined, 'fallback'],
    [42, '42'],
  ])('message of %j is %j', (error, text) => {
    expect(messageOf(error, 'fallback')).toBe(text)
  })
})
