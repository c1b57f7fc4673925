import { describe, expect, it } from 'vitest'
import { isDirectUrl, itemDisplayUrl, readFileVersions, withTimeQuery, type DisplayedItem, type DisplayUrlDeps } from './displayUrl'
import { failedPlaceholderImage, generatingPlaceholderImage, videoFallbackCover } from './pictures'

const generatingTexts = { fallbackLabel: 'Generating', status: 'Generating…' }
const failedTexts = { fallbackLabel: 'Generation failed', status: 'Generation failed' }
const servedUrl = (path: string) => `/asset/${encodeURIComponent(path)}`
const deps: DisplayUrlDeps = { assetUrl: servedUrl, now: () => 1700, generatingTexts, failedTexts }
const outsideScope: DisplayUrlDeps = {
  ...deps,
  assetUrl: () => {
    throw new Error('outside the asset scope')
  },
}

const marker = (typeLabel: string, status = 'pending') => ({ parentTaskId: 'p', childTaskId: 'c1', typeLabel, status })
const image = (assetPath: string, more: Partial<DisplayedItem> = {}): DisplayedItem => ({ assetPath, mediaType: 'image', ...more })
const video = (assetPath: string, more: Partial<DisplayedItem> = {}): DisplayedItem => ({ assetPath, mediaType: 'video', ...more })
const generating = (label: string) => generatingPlaceholderImage(label, generatingTexts)

describe('itemDisplayUrl', () => {
  it.each<[string, DisplayedItem, DisplayUrlDeps, 'document' | 'import', string | null]>([
    ['a running placeholder by its type label', image('generating://c1', { assetName: 'x', generating: marker('Main image') }), deps, 'document', generating('Main image')],
    ['a failed placeholder', image('generating://c1', { generating: marker('Scene image', 'failed') }), deps, 'document', failedPlaceholderImage('Scene image', failedTexts)],
    ['a placeholder by its name when the label is blank', image('generating://c1', { assetName: 'Named', generating: marker(' ') }), deps, 'import', generating('Named')],
    ['a placeholder without marker or name', image('generating://c1'), deps, 'document', generating('')],
    ['a placeholder known by its marker alone', image('/w/a.png', { generating: marker('Edit', 'failed') }), deps, 'document', failedPlaceholderImage('Edit', failedTexts)],
    ['the crop of a loaded document', image('/w/a.png', { cropDataUrl: 'data:crop' }), deps, 'document', 'data:crop'],
    ['the file, not the crop, of an import', image('/w/a.png', { cropDataUrl: 'data:crop' }), deps, 'import', '/asset/%2Fw%2Fa.png?v=1700'],
    ['the crop of a video in a document', video('/w/v.mp4', { cropDataUrl: 'data:crop', coverDataUrl: 'data:cover' }), deps, 'document', 'data:crop'],
    ['the cover of a video', video('/w/v.mp4', { coverDataUrl: 'data:cover' }), deps, 'import', 'data:cover'],
    ['a remote video without cover', video('https://cdn.example/v.mp4', { coverDataUrl: '' }), deps, 'document', 'https://cdn.example/v.mp4'],
    ['an asset URL of a video', video('ASSET://localhost/v.mp4'), outsideScope, 'document', 'ASSET://localhost/v.mp4'],
    ['a local video', video('/w/v.mp4'), deps, 'document', '/asset/%2Fw%2Fv.mp4?v=1700'],
    ['a video outside the scope, loading', video('C:\\w\\clip.mov'), outsideScope, 'document', videoFallbackCover('clip.mov', 'document')],
    ['a video outside the scope, importing', video('/w/clip.mov'), outsideScope, 'import', videoFallbackCover('clip.mov', 'import')],
    ['a remote image', image('http://cdn.example/a.png?x=1'), outsideScope, 'document', 'http://cdn.example/a.png?x=1'],
    ['a local image', image('/w/a.png'), deps, 'document', '/asset/%2Fw%2Fa.png?v=1700'],
    ['a local image whose URL has a query', image('/w/a.png'), { ...deps, assetUrl: () => '/asset/a?k=1' }, 'document', '/asset/a?k=1&v=1700'],
    ['an image outside the scope', image('/w/a.png'), outsideScope, 'document', null],
  ])('shows %s', (_name, item, dependencies, context, url) => {
    expect(itemDisplayUrl(item, dependencies, context)).toBe(url)
  })

  it('asks for the time on every call', () => {
    let now = 1
    const ticking = { ...deps, now: () => now++ }
    expect([itemDisplayUrl(image('/w/a.png'), ticking, 'document'), itemDisplayUrl(image('/w/a.png'), ticking, 'document')]).toEqual([
      '/asset/%2Fw%2Fa.png?v=1',
      '/asset/%2Fw%2Fa.png?v=2',
    ])
  })
})

describe('pictures versioned by their files', () => {
  // A small disk: path → [modification ms, size]; a check reports what exists.
  const disk = new Map<string, [number, number]>()
  const check = async (paths: string[]) =>
    paths.flatMap((path) => {
      const file = disk.get(path)
      return file ? [{ path, modifiedAtMs: file[0], sizeBytes: file[1] }] : []
    })
  const openedUrl = async (path: string, clock: number) => {
    const versions = await readFileVersions([path], check)
    return itemDisplayUrl(image(path), { ...deps, now: () => clock, fileVersion: (file) => versions.get(file) }, 'document')
  }

  it('keeps the URL of an unchanged file across openings and changes it when the file is rewritten', async () => {
    disk.set('/w/a.png', [1000, 20])
    const first = await openedUrl('/w/a.png', 1)
    expect(first).toBe('/asset/%2Fw%2Fa.png?v=1000-20')
    expect(await openedUrl('/w/a.png', 2)).toBe(first)
    disk.set('/w/a.png', [1000, 21])
    const resized = await openedUrl('/w/a.png', 3)
    disk.set('/w/a.png', [2000, 21])
    const touched = await openedUrl('/w/a.png', 4)
    expect(new Set([first, resized, touched]).size).toBe(3)
  })

  it('asks only for local files, each once, and falls back to the time without an answer', async () => {
    disk.set('/w/b.png', [5, 6])
    const asked: string[][] = []
    const versions = await readFileVersions(
      ['/w/b.png', 'generating://c1', 'https://cdn.example/a.png', 'asset://localhost/x', 'data:image/png;base64,AA', '', '/w/b.png', '/w/gone.png'],
      async (paths) => (asked.push(paths), check(paths)),
    )
    expect(asked).toEqual([['/w/b.png', '/w/gone.png']])
    expect([...versions]).toEqual([['/w/b.png', '5-6']])
    const failed = await readFileVersions(['/w/b.png'], () => Promise.reject(new Error('no backend')))
    expect(failed.size).toBe(0)
    expect(await openedUrl('/w/gone.png', 7)).toBe('/asset/%2Fw%2Fgone.png?v=7')
  })
})

describe('URL helpers', () => {
  it.each([
    ['/asset/a.png', 5, '/asset/a.png?v=5'],
    ['asset://localhost/a.png?t=1', 5, 'asset://localhost/a.png?t=1&v=5'],
  ])('withTimeQuery(%j, %s) is %j', (url, now, result) => {
    expect(withTimeQuery(url, now)).toBe(result)
  })

  it.each([
    ['http://a/b.png', true],
    ['HTTPS://a/b.png', true],
    ['asset://localhost/x', true],
    [' https://a/b.png', true],
    ['/home/http://x', false],
    ['file:///a.png', false],
    ['C:\\a.png', false],
    ['data:image/png;base64,AA', false],
  ])('isDirectUrl(%j) is %s', (path, direct) => {
    expect(isDirectUrl(path)).toBe(direct)
  })
})
