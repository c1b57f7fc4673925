import { describe, expect, it } from 'vitest'
import type { WorkflowNodeState } from '../model'
import {
  canRetryNode,
  distinctProductIds,
  filterRows,
  pageCount,
  pageSizeStorageKey,
  readStoredPageSize,
  rowDisplayName,
  rowThumbnailUrl,
  storePageSize,
  type LibraryLookup,
} from './pageState'
import { fixtureRow } from '../../../test/automationFixtures'
import { pageButtons } from '../../../shared/ui/pagination'

const t = (key: string, params?: Record<string, unknown>) => (params ? `${key} ${JSON.stringify(params)}` : key)

function memoryStorage(initial?: string) {
  const map = new Map<string, string>(initial === undefined ? [] : [[pageSizeStorageKey, initial]])
  return {
    getItem: (key: string) => map.get(key) ?? null,
    setItem: (key: string, value: string) => void map.set(key, value),
    map,
  }
}

describe('page size', () => {
  it.each([
    [undefined, 20],
    ['30', 20],
    ['abc', 20],
    ['10', 10],
    ['50', 50],
    ['100', 100],
  ])('reads the stored %s as %i', (stored, expected) => {
    expect(readStoredPageSize(memoryStorage(stored))).toBe(expected)
  })

  it('falls back to 20 when storage cannot be read and ignores a failed write', () => {
    const broken = {
      getItem: () => {
        throw new Error('denied')
      },
      setItem: () => {
        throw new Error('denied')
      },
    }
    expect(readStoredPageSize(broken)).toBe(20)
    expect(() => storePageSize(50, broken)).not.toThrow()
  })

  it('stores the chosen size as text', () => {
    const storage = memoryStorage()
    storePageSize(50, storage)
    expect(storage.map.get(pageSizeStorageKey)).toBe('50')
  })
})

describe('page buttons', () => {
  it.each([
    [1, 1, [1]],
    [3, 9, [1, 2, 3, 4, 5, 6, 7, 8, 9]],
    [6, 12, [1, 'ellipsis', 4, 5, 6, 7, 8, 'ellipsis', 12]],
    [1, 12, [1, 2, 3, 'ellipsis', 12]],
    [12, 12, [1, 'ellipsis', 10, 11, 12]],
    [4, 12, [1, 2, 3, 4, 5, 6, 'ellipsis', 12]],
  ])('page %i of %i shows %j', (current, pages, expected) => {
    expect(pageButtons(current, pages)).toEqual(expected)
  })

  it('counts at least one page', () => {
    expect([pageCount(0, 20), pageCount(20, 20), pageCount(21, 20)]).toEqual([1, 1, 2])
  })
})

describe('row names and search', () => {
  const lookup: LibraryLookup = { p1: { name: ' Library mug ', baseImagePath: '/lib/mug.png', updatedAt: 7 }, gone: null }

  it.each([
    ['its own product name', { productName: ' Own name ', productId: 'p1' }, 'Own name'],
    ['the library name', { productId: 'p1' }, 'Library mug'],
    ['a loading note before the lookup', { productId: 'p2' }, 'workflowAutomation.loadingProductInfo'],
    ['a deleted note when the lookup found none', { productId: 'gone' }, 'workflowAutomation.productDeleted'],
    ['the source file while not imported', {}, 'workflowAutomation.pendingImport {"source":"mug.png"}'],
    ['a dash without any source', { sourceImagePath: '' }, 'workflowAutomation.pendingImport {"source":"—"}'],
  ])('shows %s', (_, overrides, expected) => {
    expect(rowDisplayName(fixtureRow(overrides), lookup, t)).toBe(expected)
  })

  it('finds rows by part of the source file name and by status', () => {
    const rows = [
      fixtureRow({ id: 'a', sourceImagePath: 'C:\\shots\\Blue-Kettle.jpg', status: 'queued' }),
      fixtureRow({ id: 'b', productId: 'p1', status: 'completed_success' }),
      fixtureRow({ id: 'c', productName: 'Teapot', status: 'completed_failed' }),
    ]
    const ids = (status: Parameters<typeof filterRows>[2], search: string) =>
      filterRows(rows, lookup, status, search, t).map((row) => row.id)
    expect(ids('all', ' kettle ')).toEqual(['a'])
    expect(ids('all', 'LIBRARY')).toEqual(['b'])
    expect(ids('all', '')).toEqual(['a', 'b', 'c'])
    expect(ids('completed_failed', '')).toEqual(['c'])
    expect(ids('completed_failed', 'kettle')).toEqual([])
  })

  it('looks up each non-blank product id once', () => {
    const rows = [fixtureRow({ productId: 'p1' }), fixtureRow({ productId: 'p3' }), fixtureRow({ productId: ' p3 ' }), fixtureRow()]
    expect(distinctProductIds(rows)).toEqual(['p1', 'p3'])
  })
})

describe('thumbnails', () => {
  const lookup: LibraryLookup = { p1: { baseImagePath: '/lib/mug.png', updatedAt: 7 }, gone: null }
  const row = (overrides: Parameters<typeof fixtureRow>[0]) => fixtureRow({ updatedAt: 99, ...overrides })

  it.each([
    ['the library image at its own version', { productId: 'p1' }, '/lib/mug.png', '7'],
    ['the row base image of a deleted product', { productId: 'gone', productBaseImagePath: '/prod/base.png' }, '/prod/base.png', '99'],
    ['the source image otherwise', { productId: 'gone' }, '/pictures/mug.png', '99'],
  ])('uses %s', (_, overrides, path, version) => {
    const url = rowThumbnailUrl(row(overrides), lookup)
    expect(decodeURIComponent(url)).toContain(path)
    expect(url.endsWith(`v=${version}`)).toBe(true)
  })
})

describe('node retry', () => {
  const node = (overrides: Partial<WorkflowNodeState>): WorkflowNodeState => ({
    key: 'main_image',
    enabled: true,
    status: 'failed',
    generatedTotal: 0,
    failedTotal: 1,
    ...overrides,
  })

  it.each([
    ['completed_partial', {}, true],
    ['completed_failed', {}, true],
    ['running', {}, false],
    ['queued', {}, false],
    ['completed_partial', { status: 'skipped' as const }, false],
    ['completed_partial', { status: 'success' as const }, false],
    ['completed_partial', { enabled: false }, false],
  ])('in a %s row, node %j may be re-run: %s', (status, overrides, expected) => {
    expect(canRetryNode({ status }, node(overrides))).toBe(expected)
  })
})
