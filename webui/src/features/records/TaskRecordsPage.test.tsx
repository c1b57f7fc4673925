import { act } from 'react'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import type { Task } from '../../shared/ipc/types'
import '../../shared/i18n/instance'
import { backend, type FakeHandler } from '../../test/fakeIpc'
import { byText, click, flush, render, typeInto, type Rendered } from '../../test/render'

const toast = vi.hoisted(() => ({ success: vi.fn(), warning: vi.fn(), error: vi.fn() }))
vi.mock('sonner', () => ({ toast }))
vi.mock('../../shared/ipc', async () => (await import('../../test/fakeIpc')).fakeIpcModule())

const { TaskRecordsPage } = await import('./TaskRecordsPage')
type PageProps = Parameters<typeof TaskRecordsPage>[0]

const task = (id: string, patch: Partial<Task> = {}): Task => ({
  id,
  productType: 'local.demo',
  productName: 'Demo',
  status: 'queued',
  executorType: 'local',
  taskRole: 'executable_root',
  progress: 0,
  createdAt: Date.UTC(2026, 0, 2, 3, 4),
  input: { image: `/in/${id}.png` },
  ...patch,
})
const groupRoot = (id: string, patch: Partial<Task> = {}) =>
  task(id, { taskRole: 'group_root', childTotal: 2, childSuccess: 1, ...patch })
const child = (id: string, patch: Partial<Task> = {}) => task(id, { taskRole: 'child', ...patch })

function deferred<T>() {
  let resolve!: (value: T) => void
  let reject!: (reason: unknown) => void
  const promise = new Promise<T>((ok, fail) => {
    resolve = ok
    reject = fail
  })
  return { promise, resolve, reject }
}

const calls = (command: string) => backend.payloadsOf(command)
const pageQueries = () => calls('list_tasks_page')
const lastPageQuery = () => pageQueries().at(-1)
const rowIds = () => [...document.querySelectorAll('tbody tr[data-task-id]')].map((row) => row.getAttribute('data-task-id'))
const row = (id: string) => document.querySelector(`tr[data-task-id="${id}"]`) as HTMLElement
const rowCheckbox = (id: string) => row(id).querySelector('input[type=checkbox]') as HTMLInputElement
const button = (text: string) => byText(document.body, 'button', text) as HTMLButtonElement

let view: Rendered | undefined
let props: PageProps

async function mount(patch: Partial<PageProps> = {}) {
  props = {
    selectedTask: null,
    onSelectTask: vi.fn(),
    onRefreshTasks: vi.fn(async () => undefined),
    onRefreshHomeTasksHeader: vi.fn(async () => undefined),
    refreshKey: 0,
    initialExpandedRootId: null,
    onInitialExpandedRootConsumed: vi.fn(),
    ...patch,
  }
  view = await render(<TaskRecordsPage {...props} />)
  await flush()
}

async function rerender(patch: Partial<PageProps>) {
  props = { ...props, ...patch }
  await view!.rerender(<TaskRecordsPage {...props} />)
  await flush()
}

const servePage = (tasks: Task[], total = tasks.length) => {
  backend.handlers.list_tasks_page = () => ({ tasks, total })
}

beforeEach(() => {
  localStorage.clear()
  backend.reset()
  servePage([])
})

afterEach(async () => {
  vi.useRealTimers()
  await view?.unmount()
  view = undefined
  vi.clearAllMocks()
})

describe('filters and the page query', () => {
  it('asks for the first page without filters and shows the empty library', async () => {
    await mount()
    expect(pageQueries()).toEqual([{ offset: 0, limit: 10 }])
    expect(document.body.textContent).toContain('No task records yet')
    expect(document.querySelector('nav.records-pagination')).toBeNull()
  })

  it('maps status and days to the query, back on page 1, and says when filters match nothing', async () => {
    localStorage.setItem('velmora.records.pageSize', '20')
    servePage([task('t1')], 45)
    await mount()
    await click(button('3'))
    expect(lastPageQuery()).toEqual({ offset: 40, limit: 20 })

    servePage([])
    const status = document.querySelector('select') as HTMLSelectElement
    await act(async () => {
      status.value = 'failed'
      status.dispatchEvent(new Event('change', { bubbles: true }))
    })
    await flush()
    expect(lastPageQuery()).toEqual({ offset: 0, limit: 20, statusFilter: 'failed' })
    expect(document.body.textContent).toContain('No tasks match your filters. Try adjusting them.')

    await click(byText(document.body, 'button', 'Select date'))
    await click(document.querySelector('[role=gridcell][aria-selected=false]:not(.calendar-day--outside)'))
    const from = lastPageQuery()?.createdFromMs as number
    expect(new Date(from).getHours()).toBe(0)
    expect(lastPageQuery()).toMatchObject({ offset: 0, statusFilter: 'failed' })

    await click(button('Reset filters'))
    expect(lastPageQuery()).toEqual({ offset: 0, limit: 20 })
    expect(button('Reset filters')).toBeUndefined()
  })

  it('searches only 300 ms after the last key stroke, trimmed', async () => {
    await mount()
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] })
    const search = document.querySelector('input[type=search]')
    await typeInto(search, ' sho')
    await act(() => vi.advanceTimersByTimeAsync(200))
    await typeInto(search, ' shoe ')
    await act(() => vi.advanceTimersByTimeAsync(299))
    expect(pageQueries()).toHaveLength(1)
    await act(() => vi.advanceTimersByTimeAsync(1))
    expect(pageQueries()).toEqual([
      { offset: 0, limit: 10 },
      { offset: 0, limit: 10, fileQuery: 'shoe' },
    ])
  })

  it('drops an answer that arrives after a newer query started', async () => {
    const first = deferred<unknown>()
    backend.handlers.list_tasks_page = () => first.promise
    await mount()
    servePage([task('new')])
    await rerender({ refreshKey: 1 })
    expect(rowIds()).toEqual(['new'])
    await act(async () => first.resolve({ tasks: [task('old')], total: 1 }))
    expect(rowIds()).toEqual(['new'])
  })

  it('re-queries silently on a refresh key and keeps the table on screen', async () => {
    const later = deferred<unknown>()
    servePage([task('a')])
    await mount()
    backend.handlers.list_tasks_page = () => later.promise
    await rerender({ refreshKey: 1 })
    expect(rowIds()).toEqual(['a'])
    await act(async () => later.resolve({ tasks: [task('a'), task('b')], total: 2 }))
    expect(rowIds()).toEqual(['a', 'b'])
  })
})

describe('paging', () => {
  it('pages, jumps and stores the page size', async () => {
    localStorage.setItem('velmora.records.pageSize', '20')
    servePage([task('t1')], 45)
    await mount()
    expect(document.querySelector('.records-summary')?.textContent).toBe('45 total · Page 1 / 3')
    const pageButtons = [...document.querySelectorAll('.records-pagination .button-row button')].map((b) => b.textContent)
    expect(pageButtons).toEqual(['Previous', '1', '2', '3', 'Next'])

    // The bar is rebuilt after every page load.
    const jump = () => document.querySelector('input[inputmode=numeric]')
    for (const [text, offset] of [
      ['99', 40],
      ['0', 0],
      ['2.9', 20],
    ] as const) {
      await typeInto(jump(), text)
      await click(button('Go'))
      expect(lastPageQuery()?.offset).toBe(offset)
    }
    await typeInto(jump(), 'x')
    await click(button('Go'))
    expect(toast.error).toHaveBeenCalledWith('Enter a valid page number')

    const size = document.querySelector('.records-page-size select') as HTMLSelectElement
    await act(async () => {
      size.value = '50'
      size.dispatchEvent(new Event('change', { bubbles: true }))
    })
    await flush()
    expect(lastPageQuery()).toEqual({ offset: 0, limit: 50 })
    expect(localStorage.getItem('velmora.records.pageSize')).toBe('50')
  })

  it('opens with 10 rows when the stored size is not offered', async () => {
    localStorage.setItem('velmora.records.pageSize', '30')
    await mount()
    expect(lastPageQuery()).toEqual({ offset: 0, limit: 10 })
  })

  it('moves to the new last page when the total shrinks', async () => {
    servePage([task('t1')], 30)
    await mount()
    await click(button('3'))
    expect(lastPageQuery()?.offset).toBe(20)
    servePage([task('t1')], 12)
    await rerender({ refreshKey: 1 })
    expect(lastPageQuery()?.offset).toBe(10)
    expect(document.querySelector('.records-summary')?.textContent).toBe('12 total · Page 2 / 2')
  })
})

describe('groups', () => {
  it('opens a root to its children once and reloads open groups on each refresh', async () => {
    servePage([groupRoot('r1'), task('s1')])
    backend.handlers.list_task_children = ({ parentId }) => [child(`${parentId}-a`), child(`${parentId}-b`)]
    await mount()
    expect(row('r1').textContent).toContain('2 items · 1 succeeded')

    await click(row('r1'))
    expect(rowIds()).toEqual(['r1', 'r1-a', 'r1-b', 's1'])
    expect(calls('list_task_children')).toEqual([{ parentId: 'r1' }])
    expect(row('r1-a').textContent).toContain('Subtask · Demo')

    await click(row('r1'))
    await click(row('r1'))
    expect(rowIds()).toEqual(['r1', 'r1-a', 'r1-b', 's1'])
    const afterToggles = calls('list_task_children').length

    await rerender({ refreshKey: 1 })
    expect(calls('list_task_children').length).toBe(afterToggles + 1)
  })

  it('shows the loading row, then an open group without children when the load fails, and retries on refresh', async () => {
    servePage([groupRoot('r1')])
    const load = deferred<Task[]>()
    backend.handlers.list_task_children = () => load.promise
    await mount()
    await click(row('r1').querySelector('button'))
    expect(document.body.textContent).toContain('Loading subtasks…')
    await act(async () => load.reject('boom'))
    await flush()
    expect(toast.error).toHaveBeenCalledTimes(1)
    expect(toast.error).toHaveBeenCalledWith('Failed to load subtasks')
    expect(rowIds()).toEqual(['r1'])
    expect(row('r1').getAttribute('aria-expanded')).toBe('true')

    backend.handlers.list_task_children = () => [child('c1')]
    await rerender({ refreshKey: 1 })
    expect(rowIds()).toEqual(['r1', 'c1'])
  })

  // Opens r1, then leaves the reload of its children hanging.
  async function hangChildrenReload(total: number) {
    servePage([groupRoot('r1')], total)
    backend.handlers.list_task_children = () => [child('first')]
    await mount()
    await click(row('r1'))
    const slow = deferred<Task[]>()
    backend.handlers.list_task_children = () => slow.promise
    await rerender({ refreshKey: 1 })
    return async (ending: 'answers' | 'fails') => {
      await act(async () => (ending === 'answers' ? slow.resolve([child('stale')]) : slow.reject('late failure')))
      await flush()
    }
  }

  it.each(['answers', 'fails'] as const)('keeps a newer children reload over an older one that %s late', async (ending) => {
    const endSlowReload = await hangChildrenReload(1)
    backend.handlers.list_task_children = () => [child('newest')]
    await rerender({ refreshKey: 2 })
    expect(rowIds()).toEqual(['r1', 'newest'])
    await endSlowReload(ending)
    expect(rowIds()).toEqual(['r1', 'newest'])
    expect(toast.error).not.toHaveBeenCalled()
  })

  it.each(['answers', 'fails'] as const)('forgets a children reload of the previous query that %s late', async (ending) => {
    const endSlowReload = await hangChildrenReload(30)
    await click(button('2'))
    await endSlowReload(ending)
    expect(toast.error).not.toHaveBeenCalled()
    await click(document.querySelector('thead input[type=checkbox]'))
    expect(button('Cancel tasks (1)')).toBeDefined()
  })

  it('closes every group and clears the selection when the query changes', async () => {
    servePage([groupRoot('r1')], 30)
    backend.handlers.list_task_children = () => [child('c1')]
    await mount()
    await click(row('r1'))
    await click(rowCheckbox('c1'))
    expect(button('Cancel tasks (1)')).toBeDefined()
    await click(button('2'))
    expect(rowIds()).toEqual(['r1'])
    expect(row('r1').getAttribute('aria-expanded')).toBe('false')
    expect(button('Cancel tasks')).toBeDefined()
  })

  it('opens the shell root once it is on the loaded page and reports it consumed once', async () => {
    const page = deferred<unknown>()
    backend.handlers.list_tasks_page = () => page.promise
    backend.handlers.list_task_children = () => [child('c1')]
    await mount({ initialExpandedRootId: 'r1' })
    expect(props.onInitialExpandedRootConsumed).not.toHaveBeenCalled()
    await act(async () => page.resolve({ tasks: [groupRoot('r1')], total: 1 }))
    await flush()
    expect(rowIds()).toEqual(['r1', 'c1'])
    expect(props.onInitialExpandedRootConsumed).toHaveBeenCalledTimes(1)

    await rerender({ refreshKey: 1 })
    expect(props.onInitialExpandedRootConsumed).toHaveBeenCalledTimes(1)
    expect(calls('list_task_children')).toHaveLength(2)
  })

  it('only reports an id that is not a group root of this page', async () => {
    servePage([task('s1')])
    await mount({ initialExpandedRootId: 'elsewhere' })
    expect(props.onInitialExpandedRootConsumed).toHaveBeenCalledTimes(1)
    expect(calls('list_task_children')).toEqual([])
  })
})

describe('bulk cancel', () => {
  it('warns and calls nothing when no ticked task is pending or queued', async () => {
    servePage([task('run', { status: 'running' }), task('ok', { status: 'success' })])
    await mount()
    await click(button('Cancel tasks'))
    expect(toast.warning).toHaveBeenLastCalledWith('Select tasks to cancel first')
    await click(rowCheckbox('run'))
    await click(rowCheckbox('ok'))
    await click(button('Cancel tasks (2)'))
    expect(toast.warning).toHaveBeenLastCalledWith('None of the selected tasks are pending or queued')
    expect(calls('cancel_task')).toEqual([])
  })

  it('cancels one by one, skipping a task that started meanwhile and one the backend refuses', async () => {
    servePage([task('q1'), task('q2'), task('p1', { status: 'pending' }), task('done', { status: 'success' })])
    const firstCancel = deferred<unknown>()
    backend.handlers.cancel_task = ({ taskId }) => {
      if (taskId === 'q1') return firstCancel.promise
      if (taskId === 'p1') throw 'task is not cancelable'
      return null
    }
    await mount()
    await click(document.querySelector('thead input[type=checkbox]'))
    await click(button('Cancel tasks (4)'))
    expect(button('Canceling…').disabled).toBe(true)

    servePage([task('q1'), task('q2', { status: 'running' }), task('p1', { status: 'pending' })])
    await rerender({ refreshKey: 1 })
    await act(async () => firstCancel.resolve(null))
    await flush()

    expect(calls('cancel_task')).toEqual([{ taskId: 'q1' }, { taskId: 'p1' }])
    expect(toast.success).toHaveBeenCalledWith('Canceled 1 task(s); 2 skipped due to status change')
    expect(props.onRefreshTasks).toHaveBeenCalledTimes(1)
    expect(button('Cancel tasks (4)').disabled).toBe(false)
  })

  const accept: FakeHandler = () => null
  const refuse: FakeHandler = () => {
    throw 'gone'
  }
  it.each([
    [accept, 'success', 'Canceled 2 tasks'],
    [refuse, 'warning', 'No tasks canceled (2 no longer pending/queued or could not be canceled)'],
  ] as const)('reports the outcome (%#)', async (answer, kind, text) => {
    servePage([task('q1'), task('q2')])
    backend.handlers.cancel_task = answer
    await mount()
    await click(document.querySelector('thead input[type=checkbox]'))
    await click(button('Cancel tasks (2)'))
    await flush()
    expect(toast[kind]).toHaveBeenCalledWith(text)
  })

  it('ticks a root with its loaded children and shows the mixed state', async () => {
    servePage([groupRoot('r1', { status: 'queued' })])
    backend.handlers.list_task_children = () => [child('c1'), child('c2', { status: 'running' })]
    backend.handlers.cancel_task = () => null
    await mount()
    await click(row('r1'))
    await click(rowCheckbox('c1'))
    expect(rowCheckbox('r1').indeterminate).toBe(true)
    await click(rowCheckbox('r1'))
    expect(rowCheckbox('r1').checked).toBe(true)
    expect(rowCheckbox('c2').checked).toBe(true)
    await click(button('Cancel tasks (3)'))
    await flush()
    expect(calls('cancel_task')).toEqual([{ taskId: 'r1' }, { taskId: 'c1' }])
  })
})

describe('cloud refresh', () => {
  const cloudTask = (id: string, provider: string, patch: Partial<Task> = {}) =>
    task(id, { executorType: 'cloud', status: 'running', output: { cloudTaskId: `remote-${id}`, provider }, ...patch })

  it('warns and calls nothing when no row can be synced', async () => {
    servePage([cloudTask('m', 'mock'), task('local')])
    await mount()
    await click(button('Refresh cloud status'))
    expect(toast.warning).toHaveBeenCalledWith(
      'No items on this page (including expanded batch subtasks) can be refreshed from the cloud.',
    )
    expect(calls('sync_cloud_tasks_for_page')).toEqual([])
  })

  it('syncs the refreshable rows, re-reads the page and the open groups, then tells the shell', async () => {
    servePage([cloudTask('f', 'fal'), cloudTask('m', 'mock'), groupRoot('r1')])
    backend.handlers.list_task_children = () => [cloudTask('c1', ' DMXAPI ')]
    backend.handlers.sync_cloud_tasks_for_page = () => []
    await mount()
    await click(row('r1'))
    const queriesBefore = pageQueries().length
    const childLoadsBefore = calls('list_task_children').length

    await click(button('Refresh cloud status'))
    await flush()
    expect(calls('sync_cloud_tasks_for_page')).toEqual([{ localTaskIds: ['f', 'c1'] }])
    expect(pageQueries().length).toBe(queriesBefore + 1)
    expect(calls('list_task_children').length).toBe(childLoadsBefore + 1)
    expect(props.onRefreshHomeTasksHeader).toHaveBeenCalledTimes(1)
    expect(toast.success).toHaveBeenCalledWith('Cloud status fetched and current page updated.')
  })

  it('re-reads the filters in force when the sync answers, not those of the click', async () => {
    backend.handlers.list_tasks_page = ({ statusFilter }) =>
      statusFilter === 'running' ? { tasks: [cloudTask('f', 'fal')], total: 1 } : { tasks: [cloudTask('f', 'fal'), task('q')], total: 2 }
    const sync = deferred<unknown>()
    backend.handlers.sync_cloud_tasks_for_page = () => sync.promise
    await mount()
    await click(button('Refresh cloud status'))

    const status = document.querySelector('select') as HTMLSelectElement
    await act(async () => {
      status.value = 'running'
      status.dispatchEvent(new Event('change', { bubbles: true }))
    })
    await act(async () => sync.resolve(null))
    await flush()

    expect(lastPageQuery()).toEqual({ offset: 0, limit: 10, statusFilter: 'running' })
    expect(document.querySelector('.records-placeholder')).toBeNull()
    expect(rowIds()).toEqual(['f'])
    expect(toast.success).toHaveBeenCalledWith('Cloud status fetched and current page updated.')
  })

  it.each([
    ['  network down ', 'network down'],
    ['   ', 'Update failed'],
  ])('shows the sync failure %j as %j', async (failure, text) => {
    servePage([cloudTask('f', 'fal')])
    backend.handlers.sync_cloud_tasks_for_page = () => {
      throw failure
    }
    await mount()
    await click(button('Refresh cloud status'))
    await flush()
    expect(toast.error).toHaveBeenCalledWith(text)
    expect(props.onRefreshHomeTasksHeader).not.toHaveBeenCalled()
    expect(button('Refresh cloud status').disabled).toBe(false)
  })
})

describe('detail dialog', () => {
  it('opens for a plain row, reveals files and falls back to the folder', async () => {
    const finished = task('t1', { status: 'success', output: { primaryPath: '/out/t1.png', assetCount: 3 } })
    servePage([finished])
    backend.handlers.reveal_path_in_file_manager = ({ filePath }) => {
      if (filePath === '/out/t1.png') throw 'file unavailable'
      return null
    }
    backend.handlers.open_directory = () => null
    await mount()
    await click(row('t1'))
    expect(props.onSelectTask).toHaveBeenCalledWith('t1')
    const dialog = document.querySelector('[role=dialog]') as HTMLElement
    expect(dialog.textContent).toContain('Output count 3')

    await click(byText(dialog, 'button', '/in/t1.png'))
    await click(byText(dialog, 'button', '/out/t1.png'))
    await flush()
    expect(calls('reveal_path_in_file_manager')).toEqual([{ filePath: '/in/t1.png' }, { filePath: '/out/t1.png' }])
    expect(calls('open_directory')).toEqual([{ directoryPath: '/out' }])
    expect(toast.error).not.toHaveBeenCalled()
  })

  it('keeps web addresses as text, shows the cloud facts, the failure and the folder opening that failed', async () => {
    const cloud = task('c1', {
      executorType: 'cloud',
      pointsSpent: 12,
      status: 'failed',
      error: 'remote failure',
      input: { image: '/in/c1.png', __cloudPointsDebited: true },
      output: { primaryAsset: { url: 'https://cdn.example/c1.png' }, cloudTaskId: 'remote-1' },
    })
    servePage([cloud])
    backend.handlers.reveal_path_in_file_manager = () => {
      throw 'file unavailable'
    }
    backend.handlers.open_directory = () => {
      throw 'directory unavailable'
    }
    await mount({ selectedTask: cloud })
    expect(row('c1').classList.contains('records-row--selected')).toBe(true)
    expect(row('c1').textContent).toContain('Cloud · 12 credits')
    await click(row('c1'))
    const dialog = document.querySelector('[role=dialog]') as HTMLElement
    expect(byText(dialog, 'button', 'https://cdn.example/c1.png')).toBeUndefined()
    expect(dialog.textContent).toContain('https://cdn.example/c1.png')
    expect(dialog.textContent).toContain('12 credits used')
    expect(dialog.textContent).toContain('Cloud task ID remote-1')
    expect(dialog.querySelector('[role=alert]')?.textContent).toBe('Reason for failureremote failure')

    await click(byText(dialog, 'button', '/in/c1.png'))
    await flush()
    expect(toast.error).toHaveBeenCalledWith('Failed to open in file manager.', { description: 'directory unavailable' })
  })

  it('shows the points of a cloud task not charged yet as its price', async () => {
    const queued = task('q1', { executorType: 'cloud', pointsSpent: 60, status: 'queued', input: { image: '/in/q1.png' } })
    servePage([queued])
    await mount()
    await click(row('q1'))
    const dialog = document.querySelector('[role=dialog]') as HTMLElement
    expect(dialog.textContent).toContain('Price 60 credits')
    expect(dialog.textContent).not.toContain('used')
  })

  it('tells the shell when the dialog closes', async () => {
    servePage([task('t1', { error: 'local failure', status: 'failed' })])
    await mount()
    await click(row('t1'))
    const dialog = document.querySelector('[role=dialog]') as HTMLElement
    expect(dialog.querySelector('[role=alert]')?.textContent).toBe('Reason for failurelocal failure')
    expect(dialog.textContent).toContain('Not generated yet')
    await click(byText(dialog, 'button', 'Close'))
    expect(props.onSelectTask).toHaveBeenLastCalledWith(null)
    expect(document.querySelector('[role=dialog]')).toBeNull()
  })
})

describe('failed tasks', () => {
  const failedCloudTask = (error: string) =>
    task('f1', {
      executorType: 'cloud',
      status: 'failed',
      progress: 0.75,
      error,
      output: { message: 'cloud task submitted', cloudTaskId: 'remote-f1' },
    })

  it.each([
    ['an unknown text under the heading', 'upstream model timed out', 'upstream model timed out', 'Reason for failureupstream model timed out'],
    ['a known text in the UI language', 'cloud task failed', 'The cloud task failed.', 'The cloud task failed.'],
  ])('shows %s in the row and the details, with no progress figure and no submitted output', async (_, error, rowText, alertText) => {
    servePage([failedCloudTask(error), task('r1', { status: 'running', progress: 0.4 })])
    await mount()
    const cells = [...row('f1').querySelectorAll('td')].map((cell) => cell.textContent)
    expect(cells[4]).toBe(`Failed${rowText}`)
    expect(cells[7]).toBe('—')
    expect(row('r1').textContent).toContain('40%')

    await click(row('f1'))
    const dialog = document.querySelector('[role=dialog]') as HTMLElement
    expect(dialog.querySelector('[role=alert]')?.textContent).toBe(alertText)
    expect(dialog.textContent).not.toContain('Progress')
    expect(dialog.textContent).not.toContain('75%')
    expect(dialog.textContent).not.toContain('submitted')
    expect(dialog.textContent).toContain('Not generated yet')
  })

  it('shows a localised backend text when opening the folder fails after the reveal', async () => {
    servePage([task('t1', { status: 'success', output: { primaryPath: '/out/t1.png' } })])
    backend.handlers.reveal_path_in_file_manager = () => new Error('在文件管理器中定位文件失败: gdbus ended with status 1')
    backend.handlers.open_directory = () =>
      new Error('打开目录失败: xdg-open ended with status 3: no file manager or default application is set up')
    await mount()
    await click(row('t1'))
    await click(byText(document.querySelector('[role=dialog]') as HTMLElement, 'button', '/out/t1.png'))
    await flush()
    expect(toast.error).toHaveBeenCalledWith(
      'Could not open the folder: xdg-open ended with status 3: no file manager or default application is set up',
    )
  })
})

describe('results in the served page', () => {
  const finished = task('t1', { status: 'success', output: { primaryPath: '/out/a b.png' } })

  beforeEach(() => {
    backend.desktop = false
  })

  afterEach(() => vi.restoreAllMocks())

  it('opens a result in a new tab through the asset address instead of revealing it', async () => {
    const tab = { opener: {} } as unknown as Window
    const open = vi.spyOn(window, 'open').mockReturnValue(tab)
    servePage([finished])
    await mount()
    await click(row('t1'))
    const path = byText(document.querySelector('[role=dialog]') as HTMLElement, 'button', '/out/a b.png') as HTMLButtonElement
    expect(path.title).toBe('Open in a new tab')
    await click(path)
    expect(open).toHaveBeenCalledWith('/asset/%2Fout%2Fa%20b.png', '_blank')
    expect(tab.opener).toBeNull()
    expect(backend.countOf('reveal_path_in_file_manager')).toBe(0)
    expect(toast.error).not.toHaveBeenCalled()
  })

  it('says so when the browser gives no tab', async () => {
    vi.spyOn(window, 'open').mockReturnValue(null)
    servePage([finished])
    await mount()
    await click(row('t1'))
    await click(byText(document.querySelector('[role=dialog]') as HTMLElement, 'button', '/out/a b.png'))
    expect(toast.error).toHaveBeenCalledWith('The browser did not open a new tab. Allow pop-ups for this page and try again.')
  })
})
