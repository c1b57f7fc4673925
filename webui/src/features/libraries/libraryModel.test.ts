import { describe, expect, it } from 'vitest'
import {
  buildPageNumbers,
  buildTagMap,
  failureText,
  filterByTagAndName,
  folderOfFile,
  pageOf,
  parentFolder,
  proposedAssetName,
  readStoredPageSize,
  toggledTagIds,
  withOwnerTags,
  withoutTag,
} from './libraryModel'

describe('page numbers', () => {
  it.each([
    [1, 0, []],
    [1, 1, [1]],
    [3, 9, [1, 2, 3, 4, 5, 6, 7, 8, 9]],
    [6, 12, [1, 'ellipsis', 4, 5, 6, 7, 8, 'ellipsis', 12]],
    [2, 12, [1, 2, 3, 4, 'ellipsis', 12]],
    [12, 12, [1, 'ellipsis', 10, 11, 12]],
  ])('page %i of %i', (page, total, expected) => {
    expect(buildPageNumbers(page, total)).toEqual(expected)
  })

  it.each([
    [31, 1, 30, { total: 31, totalPages: 2, page: 1, count: 30 }],
    [31, 2, 30, { total: 31, totalPages: 2, page: 2, count: 1 }],
    [30, 2, 30, { total: 30, totalPages: 1, page: 1, count: 30 }],
    [0, 4, 50, { total: 0, totalPages: 1, page: 1, count: 0 }],
  ])('%i items on page %i at %i per page', (count, page, size, expected) => {
    const slice = pageOf(Array.from({ length: count }, (_, i) => i), page, size)
    expect({ total: slice.total, totalPages: slice.totalPages, page: slice.page, count: slice.items.length }).toEqual(expected)
  })
})

describe('stored page size', () => {
  it.each([
    ['50', 50],
    ['200', 200],
    ['75', 30],
    [null, 30],
    ['abc', 30],
  ])('%j gives %i', (stored, size) => {
    expect(readStoredPageSize('k', { getItem: () => stored })).toBe(size)
  })

  it('falls back when storage fails', () => {
    const failing = {
      getItem: () => {
        throw new Error('denied')
      },
    }
    expect(readStoredPageSize('k', failing)).toBe(30)
  })
})

describe('filters', () => {
  const items = [
    { id: 'a', name: 'Red Mug' },
    { id: 'b', name: 'Blue mug' },
    { id: 'c', name: 'Lamp' },
  ]
  const tagMap = { a: ['t1'], c: ['t1', 't2'] }

  it.each([
    ['all', '', ['a', 'b', 'c']],
    ['all', '  MUG ', ['a', 'b']],
    ['t1', '', ['a', 'c']],
    ['t1', 'mug', ['a']],
    ['t2', 'mug', []],
    ['t3', '', []],
  ])('tag %s and search %j', (tag, search, ids) => {
    expect(filterByTagAndName(items, { tag, search, tagMap }, (i) => i.id, (i) => i.name).map((i) => i.id)).toEqual(ids)
  })
})

describe('tag maps', () => {
  it('groups tag ids per owner in assignment order', () => {
    const map = buildTagMap(
      [
        { productId: 'p1', tagId: 'b' },
        { productId: 'p2', tagId: 'a' },
        { productId: 'p1', tagId: 'a' },
      ],
      (a) => a.productId,
    )
    expect(map).toEqual({ p1: ['b', 'a'], p2: ['a'] })
  })

  it.each([
    [[], 'a', ['a']],
    [['a', 'b'], 'a', ['b']],
    [['a'], 'c', ['a', 'c']],
  ])('toggling in %j the tag %s gives %j', (current, tag, expected) => {
    expect(toggledTagIds(current, tag)).toEqual(expected)
  })

  it('drops an owner whose list becomes empty', () => {
    expect(withOwnerTags({ p1: ['a'], p2: ['b'] }, 'p1', [])).toEqual({ p2: ['b'] })
    expect(withoutTag({ p1: ['a'], p2: ['a', 'b'] }, 'a')).toEqual({ p2: ['b'] })
  })
})

describe('paths and names', () => {
  it.each([
    ['/w/assets/a.png', '/w/assets', '/w/assets'],
    ['C:\\w\\a.png\\', 'C:\\w', 'C:\\w'],
    ['/a.png', '', null],
    ['a.png', 'a.png', null],
    ['  ', '', null],
  ])('folder of %j', (path, folder, parent) => {
    expect(folderOfFile(path)).toBe(folder)
    expect(parentFolder(path)).toBe(parent)
  })

  it.each([
    ['/in/report.final.png', 'report.final'],
    ['C:\\in\\.hidden', '.hidden'],
    ['/in/clip.MOV', 'clip'],
    ['/in/   .png', ''],
    ['/in/', ''],
  ])('proposes a name for %j', (path, name) => {
    expect(proposedAssetName(path)).toBe(name)
  })

  it.each([
    [new Error('own text'), 'own text'],
    ['backend text', 'fallback'],
    [undefined, 'fallback'],
  ])('shows %j as %j', (error, text) => {
    expect(failureText(error, 'fallback')).toBe(text)
  })
})
