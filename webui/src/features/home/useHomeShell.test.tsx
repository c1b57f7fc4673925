import { act } from 'react'
import { MemoryRouter, Route, Routes, useLocation, useNavigate } from 'react-router-dom'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { i18n } from '../../shared/i18n/instance'
import type { ProductDefinition, Task } from '../../shared/ipc/types'
import { backend } from '../../test/fakeIpc'
import { quietHome } from '../../test/homeBackend'
import { render, type Rendered } from '../../test/render'
import type { AuthSession } from '../auth/session'
import type { HomeShell } from './useHomeShell'

const cloudAuth = vi.hoisted(() => ({ fetchProfile: vi.fn() }))
vi.mock('../../shared/ipc', async () => (await import('../../test/fakeIpc')).fakeIpcModule())
vi.mock('../auth/cloudAuth', () => ({ cloudAuth }))

const { useHomeShell } = await import('./useHomeShell')

const field = (key: string, extra: Record<string, unknown> = {}) => ({ key, label: key, type: 'text', required: false, ...extra })
const product = (productType: string, extra: Record<string, unknown> = {}) =>
  ({ productType, name: productType, form: { fields: [field('prompt')] }, ...extra }) as ProductDefinition
const catalog = (products: ProductDefinition[], extra: Record<string, unknown> = {}) => ({
  products,
  productPackages: [],
  categories: [],
  productCategoryRefs: [],
  pointsRules: [],
  ...extra,
})
const session = { authPhase: 'authenticated', userId: 'u', account: 'a', accessToken: 'tok', refreshToken: 'r', pointsBalance: 50 } as AuthSession

let shell: HomeShell
let catalogue = catalog([])
const patchSession = vi.fn()
let workspaceState: unknown
let view: Rendered
const settle = () => act(async () => void (await vi.advanceTimersByTimeAsync(0)))

function Shell() {
  shell = useHomeShell({ session, accessToken: session.accessToken, onPatchSession: patchSession })
  return null
}

function Workspace() {
  const location = useLocation()
  const navigate = useNavigate()
  workspaceState = location.state
  const back = (location.state as { returnTo: { pathname: string; state: unknown } }).returnTo
  return (
    <button type="button" onClick={() => navigate(back.pathname, { state: back.state })}>
      back
    </button>
  )
}

async function mount(state?: unknown) {
  view = await render(
    <MemoryRouter initialEntries={[{ pathname: '/', state }]}>
      <Routes>
        <Route path="/products/:productId/workspace" element={<Workspace />} />
        <Route path="*" element={<Shell />} />
      </Routes>
    </MemoryRouter>,
  )
  await settle()
}

beforeEach(() => {
  vi.useFakeTimers()
  vi.resetAllMocks()
  catalogue = catalog([])
  backend.reset()
  backend.defaults = quietHome
  backend.handlers = { list_products: () => catalogue, sync_products_from_cloud: () => catalogue }
  cloudAuth.fetchProfile.mockResolvedValue({})
})
afterEach(async () => {
  await view.unmount()
  vi.useRealTimers()
})

describe('useHomeShell', () => {
  it('opens on "start" without location state and syncs the catalogue once', async () => {
    await mount()
    expect(shell.activeView).toBe('start')
    expect(backend.countOf('sync_products_from_cloud')).toBe(1)
    act(() => shell.changeView('tools'))
    await settle()
    expect(backend.countOf('sync_products_from_cloud')).toBe(1)
  })

  it('returns from a product workspace to the tools view and category it was opened from', async () => {
    catalogue = catalog([product('a', { productCategoryId: 'c2' })], {
      productCategoryRefs: [{ id: 'c1', name: 'One' }, { id: 'c2', name: 'Two' }],
    })
    await mount({ activeView: 'tools', activeToolCategoryId: ' c2 ' })
    expect(shell.activeView).toBe('tools')
    expect(shell.activeToolCategoryId).toBe('c2')
    expect(shell.toolsPageTitle).toBe('Two')
    act(() => shell.openProductWorkspace('p1'))
    await settle()
    expect(workspaceState).toEqual({
      returnTo: { pathname: '/', search: '', hash: '', state: { activeView: 'tools', activeToolCategoryId: 'c2' } },
    })
    await act(async () => view.container.querySelector('button')!.click())
    await settle()
    expect(shell.activeView).toBe('tools')
    expect(shell.activeToolCategoryId).toBe('c2')
  })

  it('leaves the category out of the return state for other views', async () => {
    await mount({ activeView: 'product_library' })
    act(() => shell.openProductWorkspace('p 1'))
    await settle()
    expect(workspaceState).toEqual({ returnTo: { pathname: '/', search: '', hash: '', state: { activeView: 'product_library' } } })
  })

  it('keeps the category and the dialog’s product consistent with the catalogue', async () => {
    catalogue = catalog([
      product('hidden', { listShow: false, productCategory: 'A' }),
      product('a1', { productCategory: 'A' }),
      product('b1', { productCategory: 'B' }),
      product('a2', { productCategory: 'A' }),
      product('none'),
    ])
    await mount()
    expect(shell.toolCategories.map((c) => c.id)).toEqual(['A', 'B', 'Uncategorized'])
    expect(shell.activeToolCategoryId).toBe('A')
    expect(shell.categoryProducts.map((p) => p.productType)).toEqual(['a1', 'a2'])
    expect(shell.taskDialog.selectedProduct?.productType).toBe('a1')
    act(() => shell.selectToolCategory('B'))
    await settle()
    expect(shell.activeView).toBe('tools')
    expect(shell.taskDialog.selectedProduct?.productType).toBe('b1')
  })

  it('opens the task dialog on a product, whose failures stay out of the page banner', async () => {
    catalogue = catalog([product('local'), product('cloud.x', { executionMode: 'cloud' })])
    await mount()
    act(() => shell.openTaskDialog('cloud.x'))
    await settle()
    expect(shell.taskDialog.isOpen).toBe(true)
    expect(shell.taskDialog.selectedProduct?.productType).toBe('cloud.x')
    backend.handlers.cancel_prepare_product = () => new Error('preparation busy')
    await act(() => shell.taskDialog.cancelPreparation())
    expect(shell.taskDialog.props.error?.detail).toBe('preparation busy')
    expect(shell.dashboard.error).toBeNull()
  })

  it('retries the runtime, refreshes the dashboard and reloads an open dialog’s preparation', async () => {
    catalogue = catalog([product('a')])
    await mount()
    act(() => shell.openTaskDialog('a'))
    await settle()
    backend.handlers.retry_runtime_start = () => ({ state: 'preparing' })
    backend.handlers.get_runtime_status = () => ({ state: 'preparing' })
    await act(() => shell.retryRuntime())
    expect(shell.dashboard.runtimeStatus).toEqual({ state: 'preparing' })
    expect(backend.countOf('sync_cloud_tasks')).toBe(1)
    expect(backend.payloadsOf('get_product_preparation_status')).toEqual([
      { productType: 'a', lightweight: false },
      { productType: 'a', lightweight: false },
    ])
    expect(shell.isRetryingRuntime).toBe(false)
    backend.handlers.retry_runtime_start = () => Promise.reject('')
    await act(() => shell.retryRuntime())
    expect(shell.dashboard.error).toBe(i18n.t('task.dialog.runtimeRetryFailed'))
  })

  it('selects a record from the top bar and fetches a task that is not among the recent ones', async () => {
    const recent: Task = { id: 'r1', productType: 'a', status: 'success', taskRole: 'group_root' }
    backend.handlers.list_tasks_recent = () => [recent]
    await mount()
    act(() => shell.selectTaskRecord(recent))
    expect(shell.activeView).toBe('records')
    expect(shell.expandedGroupId).toBe('r1')
    expect(shell.selectedTask).toEqual(recent)
    expect(backend.countOf('get_task')).toBe(0)

    let late: (task: Task) => void = () => undefined
    backend.handlers.get_task = ({ taskId }) =>
      taskId === 'old1' ? new Promise((resolve) => (late = resolve)) : { id: 'old2', productType: 'a', status: 'failed' }
    act(() => shell.selectTask('old1'))
    act(() => shell.selectTask('old2'))
    await settle()
    await act(async () => late({ id: 'old1', productType: 'a', status: 'running' }))
    expect(shell.selectedTask?.id).toBe('old2')
    act(() => shell.selectTaskRecord({ id: 'old2', productType: 'a', status: 'failed' }))
    expect(shell.expandedGroupId).toBeNull()
  })

  it('refreshes the session at start, after an automation cycle and after a same-style task', async () => {
    cloudAuth.fetchProfile.mockResolvedValue({ pointsBalance: 7, nickname: 'Mia' })
    await mount()
    const fetches = () => cloudAuth.fetchProfile.mock.calls.length
    expect(cloudAuth.fetchProfile).toHaveBeenCalledWith('tok')
    expect(patchSession).toHaveBeenCalledWith(expect.objectContaining({ pointsBalance: 7, nickname: 'Mia' }))

    let before = fetches()
    const key = shell.dashboard.recordsRefreshKey
    backend.handlers.list_tasks_recent = () => [{ id: 'n1', productType: 'a', status: 'queued' }]
    await act(async () => shell.onAutomationCycle())
    await settle()
    expect(fetches()).toBeGreaterThan(before)
    expect(shell.recentTaskMenuItems.map((task) => task.id)).toEqual(['n1'])
    expect(shell.dashboard.recordsRefreshKey).toBe(key)
    expect(backend.countOf('sync_cloud_tasks')).toBe(0)

    before = fetches()
    await act(async () => shell.onSameStyleTaskCreated('n1'))
    await settle()
    expect(fetches()).toBeGreaterThan(before)
    expect(shell.selectedTaskId).toBe('n1')
    expect(backend.countOf('sync_cloud_tasks')).toBe(1)
    expect(shell.dashboard.recordsRefreshKey).toBe(key + 1)
  })

  it('tolerates runtime commands that do not exist yet', async () => {
    backend.handlers.get_runtime_status = () => Promise.reject('command get_runtime_status is not available yet')
    await mount()
    expect(shell.dashboard.error).toBe('command get_runtime_status is not available yet')
    expect(shell.dashboard.runtimeStatus).toBeNull()
    expect(shell.taskDialog.props.runtimeReady).toBe(false)
  })
})
