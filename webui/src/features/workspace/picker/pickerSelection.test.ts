import { describe, expect, it, vi } from 'vitest'
import type { PickerEntry } from './pickerEntries'
import { pickLocalFiles, resolveSelection, toggleSelection } from './pickerSelection'

const local = (path: string): PickerEntry => ({ key: `product:${path}`, name: path, previewSrc: '', path, kind: 'image', source: 'product' })
const gallery = (name: string, path: string, kind: 'image' | 'video' = 'image'): PickerEntry => ({
  key: `inspiration:${name}`,
  name,
  previewSrc: path,
  path,
  kind,
  source: 'inspiration',
})

// The backend's check: existing files of an allowed extension, sorted, once each.
const validate = vi.fn(async (paths: string[]) =>
  [...new Set(paths)]
    .filter((p) => !p.endsWith('.txt'))
    .sort()
    .map((path) => ({ path, sizeBytes: 1, modifiedAtMs: 0 })),
)
const limits = { allowedExtensions: ['png', 'jpg', 'mp4'], maxFileSizeBytes: 1024, maxSelectCount: 5, keepRemoteMediaUrls: false }

describe('resolveSelection', () => {
  it.each([
    ['two local files picked in reverse order', [local('/p/b.png'), local('/p/a.png')], {}, ['/p/a.png', '/p/b.png']],
    ['an invalid file dropped', [local('/p/n.txt'), local('/p/a.png')], {}, ['/p/a.png']],
    ['a duplicate once', [local('/p/a.png'), local('/p/a.png')], {}, ['/p/a.png']],
    ['cut to the maximum', [local('/p/c.png'), local('/p/b.png'), local('/p/a.png')], { maxSelectCount: 2 }, ['/p/a.png', '/p/b.png']],
    ['gallery pictures downloaded into the cache', [gallery('Sea/Sky', 'https://c/m/pic'), local('/p/a.png')], {}, ['/cache/Sea_Sky.jpg', '/p/a.png']],
    [
      'kept URLs first when asked',
      [local('/p/a.png'), gallery('Clip', 'https://c/v.mp4', 'video'), gallery('Still', ' https://c/s.png ')],
      { keepRemoteMediaUrls: true },
      ['https://c/v.mp4', 'https://c/s.png', '/p/a.png'],
    ],
    ['nothing valid', [local('/p/n.txt')], {}, []],
  ])('%s', async (_, entries, overrides, expected) => {
    const download = vi.fn(async (_url: string, name: string) => `/cache/${name}`)
    expect(await resolveSelection(entries, { ...limits, ...overrides }, { download, validate })).toEqual(expected)
  })

  it('names a download after the entry and the address extension', async () => {
    const download = vi.fn(async (_url: string, name: string) => `/cache/${name}`)
    await resolveSelection([gallery('  a:b ', ' https://c/m/x.webp '), gallery('', 'https://c/v/stream', 'video')], limits, { download, validate })
    expect(download.mock.calls).toEqual([
      ['https://c/m/x.webp', 'a_b.webp'],
      ['https://c/v/stream', 'inspiration.mp4'],
    ])
  })

  it('sends the local paths to the check with the limits, and skips it with no local path', async () => {
    validate.mockClear()
    await resolveSelection([local('/p/a.png')], limits, { download: vi.fn(), validate })
    expect(validate).toHaveBeenCalledWith(['/p/a.png'], ['png', 'jpg', 'mp4'], 1024)
    validate.mockClear()
    await resolveSelection([gallery('S', 'https://c/s.png')], { ...limits, keepRemoteMediaUrls: true }, { download: vi.fn(), validate })
    expect(validate).not.toHaveBeenCalled()
  })

  it('passes a download failure on', async () => {
    const download = vi.fn(async () => Promise.reject('HTTP 404'))
    await expect(resolveSelection([gallery('S', 'https://c/s.png')], limits, { download, validate })).rejects.toBe('HTTP 404')
  })
})

describe('toggleSelection', () => {
  it.each([
    [['a', 'b'], 'c', 3, ['a', 'b', 'c'], false],
    [['a', 'b'], 'c', 2, ['a', 'b'], true],
    [['a', 'b', 'c'], 'a', 3, ['b', 'c'], false],
  ])('%j + %s (max %i) → %j', (selected, key, max, next, overLimit) => {
    expect(toggleSelection(selected, key, max)).toEqual({ next, overLimit })
  })
})

describe('pickLocalFiles', () => {
  it.each([
    ['cancelled', 2, null, { kind: 'cancelled' }],
    ['nothing valid', 2, ['/x/n.txt'], { kind: 'none-valid' }],
    ['all kept', 2, ['/x/b.png', '/x/a.png'], { kind: 'picked', paths: ['/x/a.png', '/x/b.png'], truncated: false }],
    ['cut to the slots', 1, ['/x/b.png', '/x/a.png'], { kind: 'picked', paths: ['/x/a.png'], truncated: true }],
    ['one path answered', 1, '/x/a.png', { kind: 'picked', paths: ['/x/a.png'], truncated: false }],
  ] as const)('%s', async (_, slots, answer, outcome) => {
    const open = vi.fn(async (_multiple: boolean): Promise<string | string[] | null> => (Array.isArray(answer) ? [...answer] : (answer as string | null)))
    expect(await pickLocalFiles(slots, open, validate)).toEqual(outcome)
    expect(open).toHaveBeenCalledWith(slots > 1)
  })
})
