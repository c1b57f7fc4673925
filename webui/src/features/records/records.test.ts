import { describe, expect, it, vi } from 'vitest'
import type { Task } from '../../shared/ipc/types'
import { pageButtons } from '../../shared/ui/pagination'
import {
  buildPageQuery,
  buildRows,
  cancelOneByOne,
  checkStateOf,
  pageCountOf,
  pageRowIds,
  parentFolderOf,
  parseDay,
  parseJumpPage,
  readStoredPageSize,
  revealOrOpenFolder,
  rowIdSet,
  storePageSize,
  taskPointsCharged,
  taskPointsShown,
  isRevealablePath,
  taskOutputText,
  type RecordsFilters,
} from './records'

const task = (id: string, patch: Partial<Task> = {}): Task => ({ id, productType: 'local.demo', status: 'queued', ...patch })
const noFilters: RecordsFilters = { status: 'all', createdFrom: '', createdTo: '', search: '' }

describe('page query', () => {
  it('leaves every unset filter out', () => {
    expect(buildPageQuery(1, 10, noFilters)).toEqual({
      offset: 0,
      limit: 10,
      statusFilter: undefined,
      createdFromMs: undefined,
      createdToMs: undefined,
      fileQuery: undefined,
    })
  })

  it('maps status, local day bounds and the trimmed search', () => {
    const query = buildPageQuery(3, 20, {
      status: 'partial_success',
      createdFrom: '2026-03-05',
      createdTo: '2026-03-05',
      search: '  shoe ',
    })
    expect(query).toEqual({
      offset: 40,
      limit: 20,
      statusFilter: 'partial_success',
      createdFromMs: new Date(2026, 2, 5, 0, 0, 0, 0).getTime(),
      createdToMs: new Date(2026, 2, 5, 23, 59, 59, 999).getTime(),
      fileQuery: 'shoe',
    })
  })

  it.each(['', '2026-02-30', '2026-1-05', 'yesterday'])('reads %j as no day', (text) => {
    expect(parseDay(text)).toBeUndefined()
    expect(buildPageQuery(1, 10, { ...noFilters, createdFrom: text }).createdFromMs).toBeUndefined()
  })
})

describe('paging', () => {
  it.each([
    [0, 10, 1],
    [45, 20, 3],
    [40, 20, 2],
    [1, 100, 1],
  ])('%i tasks at %i per page make %i pages', (total, size, pages) => {
    expect(pageCountOf(total, size)).toBe(pages)
  })

  it.each([
    [1, 0, []],
    [1, 1, [1]],
    [2, 3, [1, 2, 3]],
    [5, 9, [1, 2, 3, 4, 5, 6, 7, 8, 9]],
    [1, 20, [1, 2, 3, 'ellipsis', 20]],
    [4, 20, [1, 2, 3, 4, 5, 6, 'ellipsis', 20]],
    [10, 20, [1, 'ellipsis', 8, 9, 10, 11, 12, 'ellipsis', 20]],
    [20, 20, [1, 'ellipsis', 18, 19, 20]],
  ])('page %i of %i shows %j', (current, count, items) => {
    expect(pageButtons(current, count)).toEqual(items)
  })

  it.each([
    ['0', 1],
    ['99', 3],
    ['2.9', 2],
    [' 2 ', 2],
    ['-4', 1],
    ['x', undefined],
    ['', undefined],
    ['   ', undefined],
    ['Infinity', undefined],
  ])('go-to text %j gives %j of 3 pages', (text, page) => {
    expect(parseJumpPage(text, 3)).toBe(page)
  })

  it.each([
    ['20', 20],
    ['100', 100],
    ['30', 10],
    [null, 10],
    ['abc', 10],
  ])('stored page size %j opens with %i', (stored, size) => {
    expect(readStoredPageSize({ getItem: () => stored, setItem: () => undefined })).toBe(size)
  })

  it('survives a storage that throws', () => {
    const broken = {
      getItem: () => {
        throw new Error('denied')
      },
      setItem: () => {
        throw new Error('denied')
      },
    }
    expect(readStoredPageSize(broken)).toBe(10)
    expect(() => storePageSize(broken, 50)).not.toThrow()
  })
})

describe('rows and selection', () => {
  const root = task('r', { taskRole: 'group_root' })
  const children = { r: [task('c1', { taskRole: 'child' }), task('c2', { taskRole: 'child' })] }

  it('lists loaded children only under open roots', () => {
    const rows = buildRows([root, task('s')], new Set(['r']), children)
    expect(rows.map((row) => [row.task.id, row.child])).toEqual([
      ['r', false],
      ['c1', true],
      ['c2', true],
      ['s', false],
    ])
    expect(buildRows([root], new Set(), children).map((row) => row.task.id)).toEqual(['r'])
  })

  it('lets a root stand for its loaded children, open or not', () => {
    expect(rowIdSet(root, children)).toEqual(['r', 'c1', 'c2'])
    expect(rowIdSet(root, {})).toEqual(['r'])
    expect(pageRowIds(buildRows([root, task('s')], new Set(), children), children)).toEqual(['r', 'c1', 'c2', 's'])
  })

  it.each([
    [[], 'unchecked'],
    [['r'], 'mixed'],
    [['r', 'c1', 'c2'], 'checked'],
  ] as const)('selection %j reads %s', (selected, state) => {
    expect(checkStateOf(['r', 'c1', 'c2'], new Set(selected))).toBe(state)
  })
})

describe('bulk cancel', () => {
  it('cancels what is still pending or queued and counts the rest as skipped', async () => {
    const now: Record<string, Task> = {
      a: task('a', { status: 'queued' }),
      b: task('b', { status: 'running' }),
      d: task('d', { status: 'pending' }),
      e: task('e', { status: 'queued' }),
    }
    const cancel = vi.fn(async (id: string) => {
      if (id === 'e') throw 'task not cancelable'
    })
    const outcome = await cancelOneByOne(['a', 'b', 'gone', 'd', 'e'], (id) => now[id], cancel)
    expect(cancel.mock.calls.map(([id]) => id)).toEqual(['a', 'd', 'e'])
    expect(outcome).toEqual({ canceled: 2, skipped: 3 })
  })
})

describe('detail output', () => {
  it.each([
    ['success', '/out/a.png', { message: 'done' }, '/out/a.png'],
    ['running', undefined, { message: 'cloud task submitted' }, 'cloud task submitted'],
    ['failed', undefined, { message: 'cloud task submitted' }, undefined],
    ['failed', '/out/partial.png', { message: 'cloud task submitted' }, '/out/partial.png'],
    ['success', undefined, { message: '  ' }, undefined],
  ])('a %s task with path %j and output %j reads %j', (status, path, output, text) => {
    expect(taskOutputText(task('t', { status, output }), path)).toBe(text)
  })
})

describe('detail paths', () => {
  it.each([
    ['/work/out/a.png', true],
    ['C:\\out\\a.png', true],
    ['  /x ', true],
    ['HTTPS://cdn/a.png', false],
    ['http://cdn/a.png', false],
    ['a.png', false],
    ['', false],
    [undefined, false],
  ])('%j can be revealed: %s', (path, expected) => {
    expect(isRevealablePath(path)).toBe(expected)
  })

  it.each([
    ['/work/out/a.png', '/work/out'],
    ['/work/out/', '/work'],
    ['C:\\out\\a.png', 'C:\\out'],
    ['/a.png', undefined],
    ['a.png', undefined],
  ])('the folder of %j is %j', (path, folder) => {
    expect(parentFolderOf(path)).toBe(folder)
  })

  it('opens the folder when the reveal fails, and keeps the failure without one', async () => {
    const reveal = vi.fn(async () => {
      throw 'file unavailable'
    })
    const openFolder = vi.fn(async () => undefined)
    await revealOrOpenFolder('/work/out/a.png', reveal, openFolder)
    expect(openFolder).toHaveBeenCalledWith('/work/out')
    await expect(revealOrOpenFolder('/a.png', reveal, openFolder)).rejects.toBe('file unavailable')
    expect(openFolder).toHaveBeenCalledTimes(1)
  })

  it.each([
    [{ executorType: 'local', pointsSpent: 9 }, 0],
    [{ executorType: 'cloud', pointsSpent: 9 }, 9],
    [{ executorType: 'cloud', pointsSpent: 9, input: { __cloudPointsDebited: false } }, 0],
    [{ executorType: 'cloud', input: { __cloudPointsDebited: true } }, 0],
  ] as const)('shows the points of %j as %i', (patch, points) => {
    expect(taskPointsShown(task('t', patch as Partial<Task>))).toBe(points)
  })

  it.each([
    [{ executorType: 'cloud', pointsSpent: 60 }, false],
    [{ executorType: 'cloud', input: { __cloudPointsDebited: true } }, true],
    [{ executorType: 'cloud', output: { cloudTaskId: 'remote-1' } }, true],
    [{ executorType: 'cloud', output: { cloudTaskId: null } }, false],
    [{ executorType: 'local', input: { __cloudPointsDebited: true } }, false],
  ] as const)('counts the points of %j as charged: %s', (patch, charged) => {
    expect(taskPointsCharged(task('t', patch as Partial<Task>))).toBe(charged)
  })
})
