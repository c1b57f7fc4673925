import { describe, expect, it } from 'vitest'
import { startWorkspaceSnapshot } from '../start/startSnapshot'
import { addGeneratingPlaceholders, appendSnapshotItems } from '../../shared/snapshot/workspaceSnapshot'
import {
  clampZoom,
  fileNameOf,
  isPlaceholderItem,
  maxZoom,
  mediaTypeOf,
  minZoom,
  parseSceneDocumentText,
  readSceneDocument,
  writeSceneDocument,
  type SceneItem,
} from './sceneDocument'

const fixtures = import.meta.glob<string>('./fixtures/*.json', { query: '?raw', import: 'default', eager: true })
const fixture = (name: string) => fixtures[`./fixtures/${name}.json`]
const expected = (name: string): unknown => JSON.parse(fixture(`${name}.expected`))

const currentZoom = 0.75

// What the canvas does on reopening: read the stored text, then save the scene it built.
function reopenAndSave(text: string | null) {
  const document = parseSceneDocumentText(text)
  if (!document) return null
  const view = { zoom: document.zoomScale ?? currentZoom, x: document.viewOffsetX, y: document.viewOffsetY }
  return writeSceneDocument(view, document.items)
}

const automationGrid = addGeneratingPlaceholders(
  appendSnapshotItems('', [
    { path: '/home/me/products/mug/base.png' },
    { path: '/home/me/products/mug/clip.mp4', label: 'Clip', mediaType: 'video' },
  ]),
  [
    { parentTaskId: 'root', childTaskId: 'c1', typeLabel: 'Main image' },
    { parentTaskId: 'root', childTaskId: 'c2', typeLabel: 'Scene image' },
  ],
)

describe('reopening a stored document and saving it again', () => {
  it.each([
    ['start page', startWorkspaceSnapshot('/home/me/products/mug/base.png'), expected('start-page')],
    ['automation grid with placeholders', automationGrid, expected('automation-grid')],
    ['backend-patched result', fixture('backend-patched'), expected('backend-patched')],
    ['unknown keys', fixture('unknown-keys'), expected('unknown-keys')],
    ['Windows paths', fixture('windows-paths'), expected('windows-paths')],
    ['zoom 20', fixture('zoom-20'), expected('zoom-20')],
    ['missing offsets, zoom not a number', fixture('missing-offsets'), expected('missing-offsets')],
    ['placeholders only', fixture('placeholders-only'), expected('placeholders-only')],
    ['no items', fixture('no-items'), null],
    ['not JSON', '{"items": [', null],
    ['a JSON array', '[{"assetPath": "/w/a.png"}]', null],
    ['an empty item list', '{"items": []}', null],
    ['items without a path', '{"items": [{"assetPath": "  "}, {"x": 1}, "/w/a.png"]}', null],
    ['empty text', '  ', null],
    ['no text', null, null],
  ])('%s', (_name, text, written) => {
    expect(reopenAndSave(text)).toEqual(written)
  })

  it('keeps the start page item centred on reading and never writes the flag', () => {
    const document = parseSceneDocumentText(startWorkspaceSnapshot('/p/base.png'))
    expect(document?.items.map((item) => item.centered)).toEqual([true])
    expect(JSON.stringify(reopenAndSave(startWorkspaceSnapshot('/p/base.png')))).not.toContain('centered')
  })
})

describe('normalisation on opening', () => {
  it('keeps the first of two items whose paths differ only in slashes or the long-path prefix', () => {
    const text = JSON.stringify({
      items: [
        { assetPath: 'D:\\shop\\a.png', x: 1 },
        { assetPath: 'D:/shop/a.png', x: 2 },
        { assetPath: '\\\\?\\D:\\shop\\a.png', x: 3 },
        { assetPath: '//?/UNC/nas/shop/b.png', x: 4 },
        { assetPath: '\\\\nas\\shop\\b.png', x: 5 },
      ],
    })
    expect(parseSceneDocumentText(text)?.items.map((item) => [item.assetPath, item.x])).toEqual([
      ['D:\\shop\\a.png', 1],
      ['//?/UNC/nas/shop/b.png', 4],
    ])
  })

  it('keeps every placeholder, even with a repeated path', () => {
    const placeholder = { assetPath: 'generating://c1', generating: { childTaskId: 'c1' } }
    expect(parseSceneDocumentText(JSON.stringify({ items: [placeholder, placeholder] }))?.items).toHaveLength(2)
  })
})

describe('readSceneDocument', () => {
  const defaults: SceneItem = {
    assetPath: '/w/a.png',
    assetName: 'a.png',
    mediaType: 'image',
    x: 0,
    y: 0,
    scaleX: 1,
    scaleY: 1,
    centered: false,
  }

  it.each<[string, Record<string, unknown>, Partial<SceneItem>]>([
    ['fills every default', { assetPath: '/w/a.png' }, {}],
    [
      'keeps given values',
      { assetPath: '/w/a.png', assetName: 'Front', x: -5, y: 7.5, scaleX: 0.5, scaleY: 2, centered: true, cropDataUrl: 'data:c' },
      { assetName: 'Front', x: -5, y: 7.5, scaleX: 0.5, scaleY: 2, centered: true, cropDataUrl: 'data:c' },
    ],
    [
      'replaces values of the wrong type',
      { assetPath: '/w/a.png', assetName: '', x: '5', y: null, scaleX: Number.NaN, scaleY: 'big', centered: 'true', coverDataUrl: '', cropDataUrl: 7 },
      {},
    ],
    ['takes a video by its ending', { assetPath: '/w/clip.M4V', mediaType: 'image' }, { assetPath: '/w/clip.M4V', assetName: 'clip.M4V', mediaType: 'video' }],
    ['takes a video by its media type', { assetPath: 'https://cdn/x?id=1', mediaType: 'video', coverDataUrl: 'data:v' }, { assetPath: 'https://cdn/x?id=1', assetName: 'x?id=1', mediaType: 'video', coverDataUrl: 'data:v' }],
    [
      'completes a marker and drops its unknown keys',
      { assetPath: '/w/a.png', generating: { childTaskId: 'c1', parentTaskId: 3, status: '', extra: 1 } },
      { generating: { parentTaskId: '', childTaskId: 'c1', typeLabel: '', status: 'pending' } },
    ],
    ['ignores a marker that is not an object', { assetPath: '/w/a.png', generating: ['c1'] }, {}],
  ])('%s', (_name, item, changes) => {
    expect(readSceneDocument({ items: [item] })?.items).toEqual([{ ...defaults, ...changes }])
  })

  it('skips items without a path and entries that are not objects', () => {
    const items = [null, '/w/x.png', { assetPath: '' }, { assetPath: 4 }, { assetPath: '/w/a.png' }]
    expect(readSceneDocument({ items })?.items.map((item) => item.assetPath)).toEqual(['/w/a.png'])
  })

  it.each([
    [20, 8],
    [0, 0.01],
    [-3, 0.01],
    [2.5, 2.5],
    [Number.POSITIVE_INFINITY, null],
    ['2', null],
    [undefined, null],
  ])('reads zoom %j as %j', (zoomScale, zoom) => {
    expect(readSceneDocument({ zoomScale, items: [] })?.zoomScale).toBe(zoom)
  })

  it.each([null, [], 'text', { items: 'none' }, { zoomScale: 1 }])('ignores %j', (value) => {
    expect(readSceneDocument(value)).toBeNull()
  })
})

describe('writeSceneDocument', () => {
  it('writes defaults for unset fields and skips nodes without a path', () => {
    const marker = { parentTaskId: 'p', childTaskId: 'c', typeLabel: 'Main image', status: 'pending' }
    const written = writeSceneDocument({ zoom: 2, x: Number.NaN, y: 12 }, [
      { assetPath: '/w/a.png', x: Number.NaN, scaleY: Number.POSITIVE_INFINITY },
      { assetPath: '' },
      { assetName: 'no path' },
      { assetPath: '/w/v.mp4', mediaType: 'video', coverDataUrl: 'data:v', cropDataUrl: { no: 1 }, x: 3, y: 4, scaleX: 0.5, scaleY: 0.25 },
      { assetPath: 'generating://c', mediaType: 'other', coverDataUrl: '', generating: marker },
    ])
    expect(written).toEqual({
      zoomScale: 2,
      viewOffsetX: 0,
      viewOffsetY: 12,
      items: [
        { assetPath: '/w/a.png', assetName: '', mediaType: 'image', x: 0, y: 0, scaleX: 1, scaleY: 1 },
        { assetPath: '/w/v.mp4', assetName: '', mediaType: 'video', coverDataUrl: 'data:v', x: 3, y: 4, scaleX: 0.5, scaleY: 0.25 },
        { assetPath: 'generating://c', assetName: '', mediaType: 'image', x: 0, y: 0, scaleX: 1, scaleY: 1, generating: marker },
      ],
    })
    expect(written.items[2].generating).not.toBe(marker)
  })
})

describe('item helpers', () => {
  it.each([
    ['/home/me/a.png', 'a.png'],
    ['C:\\Users\\Me\\b.JPG', 'b.JPG'],
    ['mixed/dir\\c.webp', 'c.webp'],
    ['plain.png', 'plain.png'],
    ['/dir/', ''],
  ])('fileNameOf(%j) is %j', (path, name) => {
    expect(fileNameOf(path)).toBe(name)
  })

  it.each([
    ['video', '/w/a.png', 'video'],
    [undefined, '/w/a.MOV', 'video'],
    ['image', '/w/a.webm', 'video'],
    [undefined, '/w/a.mkv', 'image'],
    ['VIDEO', '/w/a.png', 'image'],
    [undefined, '/w/a.mp4.png', 'image'],
  ])('mediaTypeOf(%j, %j) is %j', (value, path, type) => {
    expect(mediaTypeOf(value, path)).toBe(type)
  })

  it.each([
    [{ assetPath: 'generating://c1' }, true],
    [{ assetPath: '/w/a.png', generating: { childTaskId: 'c1' } }, true],
    [{ assetPath: '/w/a.png', generating: { childTaskId: '' } }, false],
    [{ assetPath: '/w/a.png', generating: { childTaskId: 5 } }, false],
    [{ assetPath: '/w/generating://c1' }, false],
    [{}, false],
  ])('isPlaceholderItem(%j) is %s', (item, placeholder) => {
    expect(isPlaceholderItem(item)).toBe(placeholder)
  })

  it.each([
    [0.001, 0.01],
    [0.5, 0.5],
    [100, 8],
  ])('clampZoom(%s) is %s', (zoom, clamped) => {
    expect(clampZoom(zoom)).toBe(clamped)
    expect(clampZoom(zoom)).toBe(Math.min(maxZoom, Math.max(minZoom, zoom)))
  })
})
