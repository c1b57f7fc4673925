import { describe, expect, it, vi } from 'vitest'
import {
  addGeneratingPlaceholders,
  appendSnapshotItems,
  dedupeSnapshotItems,
  isPlaceholderPath,
  isVideoPath,
  listGeneratingItemsFromSnapshot,
  markPlaceholderFailed,
  parseSnapshot,
  resolvePlaceholder,
  snapshotGridPosition,
  snapshotPathKey,
  type SnapshotItem,
} from './workspaceSnapshot'

const items = (text: string) => parseSnapshot(text).items
const at = (item: SnapshotItem) => [item.x, item.y]
const placeholder = (child: string, label = `label ${child}`) => ({ parentTaskId: 'root', childTaskId: child, typeLabel: label })
const twoImages = appendSnapshotItems('', [{ path: '/w/a.png' }, { path: '/w/b.png' }])

describe('path helpers', () => {
  it.each([
    ['  C:\\Work\\A.PNG ', 'c:/work/a.png', 'C:/Work/A.PNG'],
    ['\\\\?\\C:\\Work\\a.png', 'c:/work/a.png', 'C:/Work/a.png'],
    ['\\\\?\\UNC\\server\\share\\x.png', '//server/share/x.png', '//server/share/x.png'],
    ['/Users/Me/Pic.JPG', '/users/me/pic.jpg', '/Users/Me/Pic.JPG'],
    ['   ', '', ''],
  ])('keys %j as %j on Windows and macOS, as %j on Linux', (path, folded, exact) => {
    expect(snapshotPathKey(path, 'windows')).toBe(folded)
    expect(snapshotPathKey(path, 'mac')).toBe(folded)
    expect(snapshotPathKey(path, 'linux')).toBe(exact)
  })

  it.each([
    ['Mozilla/5.0 (Windows NT 10.0; Win64; x64)', '/w/a.png'],
    ['Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7)', '/w/a.png'],
    ['Mozilla/5.0 (X11; Linux x86_64)', '/w/A.png'],
  ])('takes the platform from the user agent %j by default', (agent, key) => {
    const spy = vi.spyOn(navigator, 'userAgent', 'get').mockReturnValue(agent)
    try {
      expect(snapshotPathKey('/w/A.png')).toBe(key)
    } finally {
      spy.mockRestore()
    }
  })

  it.each([
    ['clip.MOV', true],
    ['a/b.webm', true],
    ['x.mkv', true],
    ['x.m4v ', true],
    ['x.mp4.png', false],
    ['movie', false],
  ])('isVideoPath(%j) is %s', (path, video) => {
    expect(isVideoPath(path)).toBe(video)
  })

  it('recognises placeholders after trimming only', () => {
    expect(isPlaceholderPath('  generating://task-1')).toBe(true)
    expect(isPlaceholderPath('/tmp/generating://x')).toBe(false)
  })
})

describe('parseSnapshot', () => {
  it.each([null, undefined, '', '   '])('starts a new document from %j', (text) => {
    expect(parseSnapshot(text)).toEqual({ zoomScale: 1, items: [] })
  })

  it('adds a missing item list and keeps the other members', () => {
    expect(parseSnapshot('{"zoomScale":2,"viewOffsetX":5}')).toEqual({ zoomScale: 2, viewOffsetX: 5, items: [] })
  })

  it.each(['{not json', '[1,2]', 'null'])('fails on %j', (text) => {
    expect(() => parseSnapshot(text)).toThrow(SyntaxError)
  })
})

describe('appendSnapshotItems', () => {
  it('gives a new document with one image at the first grid cell', () => {
    const text = appendSnapshotItems('', [{ path: '/w/a.png', label: '' }])
    expect(JSON.parse(text)).toEqual({
      zoomScale: 1,
      items: [{ assetPath: '/w/a.png', assetName: 'a.png', mediaType: 'image', x: 40, y: 40, scaleX: 1, scaleY: 1 }],
    })
  })

  it('fills the two-column grid counting every item, placeholders included', () => {
    const withPlaceholder = addGeneratingPlaceholders(twoImages, [placeholder('t1')])
    const list = items(appendSnapshotItems(withPlaceholder, [{ path: '/w/d.mp4', label: 'Clip', mediaType: 'video' }]))
    expect(list.map(at)).toEqual([[40, 40], [736, 40], [40, 736], [736, 736]])
    expect(list[3]).toMatchObject({ assetName: 'Clip', mediaType: 'video' })
  })

  it('skips paths already present, also repeats within the entries and Windows spellings', () => {
    const text = appendSnapshotItems(
      '{"items":[{"assetPath":"c:/work/a.png","x":1,"y":2,"coverDataUrl":"data:x"}]}',
      [{ path: 'C:\\Work\\A.PNG' }, { path: 'C:\\Work\\b.png' }, { path: 'c:/work/B.png' }, { path: '  ' }],
      'windows',
    )
    const list = items(text)
    expect(list.map((item) => item.assetPath)).toEqual(['c:/work/a.png', 'C:\\Work\\b.png'])
    expect(list[0]).toEqual({ assetPath: 'c:/work/a.png', x: 1, y: 2, coverDataUrl: 'data:x' })
    expect(list[1]).toMatchObject({ assetName: 'b.png', x: 736, y: 40 })
  })

  it('does not take a placeholder for a file', () => {
    const text = addGeneratingPlaceholders('', [placeholder('x')])
    expect(items(appendSnapshotItems(text, [{ path: 'generating://x' }]))).toHaveLength(2)
  })
})

describe('addGeneratingPlaceholders', () => {
  it('adds a pending placeholder once per child', () => {
    const once = addGeneratingPlaceholders('', [placeholder('t1', 'Main image')])
    const twice = addGeneratingPlaceholders(once, [placeholder('t1', 'Main image'), placeholder('t2')])
    const list = items(twice)
    expect(list).toHaveLength(2)
    expect(list[0]).toEqual({
      assetPath: 'generating://t1',
      assetName: 'Main image',
      mediaType: 'image',
      x: 40,
      y: 40,
      scaleX: 1,
      scaleY: 1,
      generating: { parentTaskId: 'root', childTaskId: 't1', typeLabel: 'Main image', status: 'pending' },
    })
  })

  it('knows a child by its generating record as well', () => {
    const text = '{"items":[{"assetPath":"moved","generating":{"childTaskId":"t1"}}]}'
    expect(items(addGeneratingPlaceholders(text, [placeholder('t1')]))).toHaveLength(1)
  })
})

describe('resolvePlaceholder', () => {
  const withPlaceholders = addGeneratingPlaceholders(twoImages, [placeholder('t1'), placeholder('t2')])

  it('turns the placeholder into the result in place', () => {
    const list = items(resolvePlaceholder(withPlaceholders, 't1', '/out/clip.MOV', ''))
    expect(list[2]).toEqual({ assetPath: '/out/clip.MOV', assetName: 'clip.MOV', mediaType: 'video', x: 40, y: 736, scaleX: 1, scaleY: 1 })
    expect(list[3].generating?.childTaskId).toBe('t2')
  })

  it('uses the label when one is given', () => {
    expect(items(resolvePlaceholder(withPlaceholders, 't2', '/out/r.png', 'Result'))[3]).toMatchObject({
      assetName: 'Result',
      mediaType: 'image',
      x: 736,
      y: 736,
    })
  })

  it('drops the placeholder when the result is already on the canvas', () => {
    const text = addGeneratingPlaceholders(appendSnapshotItems('', [{ path: 'c:/work/a.png' }]), [placeholder('t1')])
    const list = items(resolvePlaceholder(text, 't1', 'C:\\Work\\A.PNG', '', 'windows'))
    expect(list.map((item) => item.assetPath)).toEqual(['c:/work/a.png'])
  })

  it('finds a placeholder by its generating record when the path differs', () => {
    const text = '{"items":[{"assetPath":"other","x":9,"y":9,"generating":{"childTaskId":"t1"}}]}'
    expect(items(resolvePlaceholder(text, 't1', '/o/r.png', ''))).toEqual([
      { assetPath: '/o/r.png', assetName: 'r.png', mediaType: 'image', x: 9, y: 9 },
    ])
  })

  it('appends the result at the next grid cell when the placeholder was deleted', () => {
    const list = items(resolvePlaceholder(twoImages, 'gone', '/out/r.webm', 'Late'))
    expect(list[2]).toMatchObject({ assetPath: '/out/r.webm', assetName: 'Late', mediaType: 'video', x: 40, y: 736 })
  })
})

describe('markPlaceholderFailed', () => {
  it('marks the placeholder of that child failed', () => {
    const text = addGeneratingPlaceholders('', [placeholder('t1'), placeholder('t2')])
    const list = items(markPlaceholderFailed(text, 't2'))
    expect(list.map((item) => item.generating?.status)).toEqual(['pending', 'failed'])
  })

  it('returns the same document for an unknown child', () => {
    const text = addGeneratingPlaceholders(twoImages, [placeholder('t1')])
    expect(markPlaceholderFailed(text, 'nobody')).toBe(text)
  })
})

describe('dedupeSnapshotItems', () => {
  it('keeps placeholders and the first of each path, drops blank paths, keeps order and positions', () => {
    const text = JSON.stringify({
      zoomScale: 0.5,
      items: [
        { assetPath: '/w/a.png', x: 1, y: 1 },
        { assetPath: 'generating://t1', generating: { childTaskId: 't1' } },
        { assetPath: '  ', x: 2 },
        { assetPath: '/W/A.png', x: 3 },
        { assetPath: 'generating://t2', generating: { childTaskId: 't2' } },
        { x: 4 },
        { assetPath: '/w/b.png', x: 5, centered: true },
      ],
    })
    expect(JSON.parse(dedupeSnapshotItems(text, 'mac'))).toEqual({
      zoomScale: 0.5,
      items: [
        { assetPath: '/w/a.png', x: 1, y: 1 },
        { assetPath: 'generating://t1', generating: { childTaskId: 't1' } },
        { assetPath: 'generating://t2', generating: { childTaskId: 't2' } },
        { assetPath: '/w/b.png', x: 5, centered: true },
      ],
    })
  })
})

describe('letter case of paths by platform', () => {
  const upper = appendSnapshotItems('', [{ path: '/w/A.png' }], 'linux')
  const both = JSON.stringify({ items: [{ assetPath: '/w/A.png' }, { assetPath: '/w/a.png' }] })
  const paths = (text: string) => items(text).map((item) => item.assetPath)

  it.each([
    ['windows', ['/w/A.png']],
    ['mac', ['/w/A.png']],
    ['linux', ['/w/A.png', '/w/a.png']],
  ] as const)('on %s "A.png" and "a.png" give %j', (platform, expected) => {
    expect(paths(appendSnapshotItems(upper, [{ path: '/w/a.png' }], platform))).toEqual(expected)
    expect(paths(dedupeSnapshotItems(both, platform))).toEqual(expected)
    const waiting = addGeneratingPlaceholders(upper, [placeholder('t1')])
    expect(paths(resolvePlaceholder(waiting, 't1', '/w/a.png', '', platform))).toEqual(expected)
  })
})

describe('snapshotGridPosition', () => {
  it.each([
    [0, 40, 40],
    [1, 736, 40],
    [2, 40, 736],
    [5, 736, 1432],
  ])('places item %i at (%i, %i)', (index, x, y) => {
    expect(snapshotGridPosition(index)).toEqual({ x, y })
  })
})

describe('listGeneratingItemsFromSnapshot', () => {
  const document = (...list: object[]) => JSON.stringify({ items: list })

  it.each([
    ['no text', null, []],
    ['text that is not JSON', '{oops', []],
    ['a file item', document({ assetPath: '/w/a.png', generating: { childTaskId: 'x', status: 'pending' } }), []],
    ['a placeholder without a record', document({ assetPath: 'generating://t1' }), []],
    ['a failed placeholder', document({ assetPath: 'generating://t1', generating: { childTaskId: 't1', status: 'failed' } }), []],
    [
      'a pending placeholder',
      document({ assetPath: 'generating://t1', assetName: 'Name', generating: { childTaskId: 't1', typeLabel: 'Label', status: 'pending' } }),
      [{ childTaskId: 't1', typeLabel: 'Label' }],
    ],
    [
      'the id after the prefix and the item name',
      document({ assetPath: 'generating:// t2 ', assetName: 'Name', generating: { status: 'pending' } }),
      [{ childTaskId: 't2', typeLabel: 'Name' }],
    ],
    ['the fallback label', document({ assetPath: 'generating://t3', generating: {} }), [{ childTaskId: 't3', typeLabel: 'Generating' }]],
    ['a placeholder without any id', document({ assetPath: 'generating://  ', generating: {} }), []],
  ])('lists %s', (_, text, expected) => {
    expect(listGeneratingItemsFromSnapshot(text, 'Generating')).toEqual(expected)
  })

  it('lists a regenerated placeholder again', () => {
    const failed = markPlaceholderFailed(addGeneratingPlaceholders('', [placeholder('t1', 'Main')]), 't1')
    expect(listGeneratingItemsFromSnapshot(failed, '')).toEqual([])
    const pendingAgain = failed.replace('"failed"', '"pending"')
    expect(listGeneratingItemsFromSnapshot(pendingAgain, '')).toEqual([{ childTaskId: 't1', typeLabel: 'Main' }])
  })
})
