import { describe, expect, it } from 'vitest'
import { importList, pathsFromDataTransfer, summarizeImports, type ImportResult } from './dropPaths'

interface Drop {
  files?: (string | null)[]
  items?: (string | null)[]
  text?: Record<string, string>
}

// A file as the desktop web view hands it over; null stands for a plain browser file without a path.
const file = (path: string | null) => Object.assign(new File([''], 'f'), path === null ? {} : { path })

function dataTransfer({ files = [], items = [], text = {} }: Drop) {
  return {
    files: files.map(file) as unknown as FileList,
    // A string item has no file.
    items: items.map((path) => ({ getAsFile: () => (path === null ? null : file(path)) })) as unknown as DataTransferItemList,
    getData: (format: string) => text[format] ?? '',
  }
}

describe('pathsFromDataTransfer', () => {
  it.each<[string, Drop, string[]]>([
    ['files and file items with a path, in that order', { files: ['/home/u/a.png', null], items: ['/home/u/b.png', null] }, ['/home/u/a.png', '/home/u/b.png']],
    [
      'a uri-list with comments, blank lines and file URLs',
      { text: { 'text/uri-list': '# dragged\r\nfile:///home/a%20b.png\r\n\r\nfile:///C:/x/y%23.png\r\nfile://localhost/tmp/c.mp4\r\nfile://server/share/d.png' } },
      ['/home/a b.png', 'C:/x/y#.png', '/tmp/c.mp4', '//server/share/d.png'],
    ],
    ['a quoted Windows path', { text: { 'text/plain': '"C:\\a\\b.png"' } }, ['C:/a/b.png']],
    ['a Windows path on a file', { files: ['D:\\pics\\e.webp'] }, ['D:/pics/e.webp']],
    ['plain text lines, trimmed', { text: { 'text/plain': '  /tmp/one.png \n\n/tmp/two.mp4\n#note' } }, ['/tmp/one.png', '/tmp/two.mp4']],
    ['a relative or UNC path left as it is', { text: { text: "'\\\\srv\\a.png'\nrel\\x.png" } }, ['\\\\srv\\a.png', 'rel\\x.png']],
    [
      'every source in order, repeats kept',
      { files: ['/a.png'], text: { 'text/uri-list': 'file:///a.png', 'text/plain': '/a.png', text: '/b.png' } },
      ['/a.png', '/a.png', '/a.png', '/b.png'],
    ],
    ['nothing usable', { files: [null], items: [null], text: { 'text/plain': '\n  \n# only a comment' } }, []],
  ])('reads %s', (_, drop, expected) => {
    expect(pathsFromDataTransfer(dataTransfer(drop))).toEqual(expected)
  })

  it('reads the other formats when one is refused', () => {
    const data = {
      ...dataTransfer({}),
      getData: (format: string) => {
        if (format === 'text') throw new Error('unsupported')
        return format === 'text/plain' ? '/ok.png' : ''
      },
    }
    expect(pathsFromDataTransfer(data)).toEqual(['/ok.png'])
  })
})

describe('importList', () => {
  it('trims, drops empty entries and keeps the first of repeats', () => {
    expect(importList(['  /a.png ', '', '   ', '/b.png', '/a.png', '/B.png', '/b.png '])).toEqual(['/a.png', '/b.png', '/B.png'])
  })
})

describe('summarizeImports', () => {
  const ok: ImportResult = { ok: true }
  const bad = (reason: string): ImportResult => ({ ok: false, reason })

  it.each<[string, { path: string; result: ImportResult }[], ReturnType<typeof summarizeImports>]>([
    ['nothing to import', [], [{ level: 'error', key: 'productWorkspace.canvas.noLocalFilePath' }]],
    ['exactly one success', [{ path: '/a.png', result: ok }], [{ level: 'success', key: 'productWorkspace.canvas.addedToCanvas' }]],
    [
      'several successes',
      [
        { path: '/a.png', result: ok },
        { path: '/b.png', result: ok },
        { path: '/c.png', result: ok },
      ],
      [{ level: 'success', key: 'productWorkspace.canvas.importedFiles', params: { count: 3 } }],
    ],
    [
      'a success and two failures: the first failure named',
      [
        { path: 'C:\\in\\x.txt', result: bad(' Unsupported file type ') },
        { path: '/a.png', result: ok },
        { path: '/z.png', result: bad('gone') },
      ],
      [
        { level: 'success', key: 'productWorkspace.canvas.addedToCanvas' },
        { level: 'error', key: 'productWorkspace.canvas.importFailedItem', params: { name: 'x.txt', reason: 'Unsupported file type' } },
      ],
    ],
    [
      'a first failure without a reason',
      [
        { path: '/y.png', result: bad('  ') },
        { path: '/z.png', result: bad('gone') },
      ],
      [{ level: 'error', key: 'productWorkspace.canvas.someFilesFailed' }],
    ],
  ])('%s', (_, results, notices) => {
    expect(summarizeImports(results)).toEqual(notices)
  })
})
