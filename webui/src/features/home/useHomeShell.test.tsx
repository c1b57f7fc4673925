import { act } from 'react'
import { MemoryRouter, Route, Routes, useLocation, useNavigate } from 'react-router-dom'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { i18n } from '../../shared/i18n/instance'
import type { ProductDefinition, Task } from '../../shared/ipc/types'
import { render, type Rendered } from '../../test/render'
import type { AuthSession } from '../auth/session'
import type { HomeShell } from './useHomeShell'

const ipc = vi.hoisted(() => ({
  listProducts: vi.fn(),
  syncProductsFromCloud: vi.fn(),
  taskSummaryCounts: vi.fn(),
  listTasksRecent: vi.fn(),
  getRuntimeStatus: vi.fn(),
  syncCloudTasks: vi.fn(),
  countWorkflowAutomationQueuedRunningTasks: vi.fn(),
  retryRuntimeStart: vi.fn(),
  cancelPrepareProduct: vi.fn(),
  openFileDialog: vi.fn(),
  getTask: vi.fn(),
}))
const cloudAuth = vi.hoisted(() => ({ fetchProfile: vi.fn() }))
vi.mock('../../shared/ipc', () => ({ ipc }))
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
  ipc.listProducts.mockResolvedValue(catalog([]))
  ipc.syncProductsFromCloud.mockImplementation(() => ipc.listProducts())
  ipc.taskSummaryCounts.mockResolvedValue({ total: 0, pending: 0, queued: 0, running: 0, success: 0, failed: 0, canceled: 0, partialSuccess: 0 })
  ipc.listTasksRecent.mockResolvedValue([])
  ipc.getRuntimeStatus.mockResolvedValue({ state: 'ready' })
  ipc.syncCloudTasks.mockResolvedValue(undefined)
  ipc.countWorkflowAutomationQueuedRunningTasks.mockResolvedValue(0)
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
    expect(ipc.syncProductsFromCloud).toHaveBeenCalledTimes(1)
    act(() => shell.changeView('tools'))
    await settle()
    expect(ipc.syncProductsFromCloud).toHaveBeenCalledTimes(1)
  })

  it('returns from a product workspace to the tools view and category it was opened from', async () => {
    ipc.listProducts.mockResolvedValue(catalog([product('a', { productCategoryId: 'c2' })], {
      productCategoryRefs: [{ id: 'c1', name: 'One' }, { id: 'c2', name: 'Two' }],
    }))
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

  it('keeps the category and product selection consistent with the catalogue', async () => {
    const choice = field('size', { type: 'select', default: 's', options: [{ label: 'S', value: 's' }, { label: 'L', value: 'l' }] })
    ipc.listProducts.mockResolvedValue(
      catalog([
        product('hidden', { listShow: false, productCategory: 'A' }),
        product('a1', { productCategory: 'A', form: { fields: [choice] } }),
        product('b1', { productCategory: 'B' }),
        product('a2', { productCategory: 'A' }),
        product('none'),
      ]),
    )
    await mount()
    expect(shell.toolCategories.map((c) => c.id)).toEqual(['A', 'B', 'Uncategorized'])
    expect(shell.activeToolCategoryId).toBe('A')
    expect(shell.categoryProducts.map((p) => p.productType)).toEqual(['a1', 'a2'])
    expect(shell.selectedProductType).toBe('a1')
    expect(shell.formValues).toEqual({ size: 's' })
    act(() => shell.changeField('size', 'l'))
    expect(shell.formValues).toEqual({ size: 'l' })
    act(() => shell.selectToolCategory('B'))
    await settle()
    expect(shell.activeView).toBe('tools')
    expect(shell.selectedProductType).toBe('b1')
    expect(shell.formValues).toEqual({ prompt: '' })
  })

  it('opens the task dialog for a product and sums the cloud points', async () => {
    ipc.listProducts.mockResolvedValue(
      catalog([product('local'), product('cloud.x', { executionMode: 'cloud' })], {
        pointsRules: [{ productType: 'cloud.x', pointsCost: 7 }],
      }),
    )
    await mount()
    expect(shell.pointsSummary).toBeNull()
    expect(shell.requiresLocalRuntime).toBe(true)
    const reset = vi.fn()
    shell.linkPreparation({ resetPreparationState: reset })
    act(() => shell.dashboard.setError('old'))
    act(() => shell.openTaskDialog('cloud.x'))
    expect(reset).toHaveBeenCalledTimes(1)
    expect(shell.isTaskDialogOpen).toBe(true)
    expect(shell.dashboard.error).toBeNull()
    expect(shell.requiresLocalRuntime).toBe(false)
    expect(shell.pointsSummary).toEqual({ perTask: 7, taskCount: 1, total: 7, balance: 50 })
  })

  it.each([
    ['file', ['png', 'jpg', 'jpeg', 'webp', 'bmp']],
    ['directory', null],
  ])('picks one %s for a field with the right dialog', async (kind, extensions) => {
    ipc.listProducts.mockResolvedValue(catalog([product('a')]))
    await mount()
    const pick = kind === 'file' ? shell.pickFile : shell.pickDirectory
    ipc.openFileDialog.mockResolvedValueOnce('/in/x.png')
    await act(() => pick('prompt'))
    expect(ipc.openFileDialog).toHaveBeenCalledWith(
      extensions
        ? { multiple: false, directory: false, filters: [{ name: 'Images', extensions }] }
        : { multiple: false, directory: true },
    )
    expect(shell.formValues.prompt).toBe('/in/x.png')
    ipc.openFileDialog.mockResolvedValueOnce(null).mockResolvedValueOnce(['/a', '/b'])
    await act(() => pick('prompt'))
    await act(() => pick('prompt'))
    expect(shell.formValues.prompt).toBe('/in/x.png')
    ipc.openFileDialog.mockRejectedValueOnce('denied').mockRejectedValueOnce(undefined)
    await act(() => pick('prompt'))
    const key = kind === 'file' ? 'task.dialog.pickFileFailed' : 'task.dialog.pickDirectoryFailed'
    expect(shell.dashboard.error).toBe(i18n.t(key, { error: 'denied' }))
    await act(() => pick('prompt'))
    expect(shell.dashboard.error).toBe(i18n.t(`${key}Generic`))
  })

  it('cancels the preparation of the selected product and reports a failure', async () => {
    ipc.listProducts.mockResolvedValue(catalog([product('a')]))
    await mount()
    let finish: (value: unknown) => void = () => undefined
    ipc.cancelPrepareProduct.mockReturnValueOnce(new Promise((resolve) => (finish = resolve)))
    let done: Promise<void> = Promise.resolve()
    act(() => void (done = shell.cancelPreparation()))
    expect(shell.isCancellingPreparation).toBe(true)
    await act(async () => {
      finish({})
      await done
    })
    expect(ipc.cancelPrepareProduct).toHaveBeenCalledWith('a')
    expect(shell.isCancellingPreparation).toBe(false)
    ipc.cancelPrepareProduct.mockRejectedValueOnce('busy')
    await act(() => shell.cancelPreparation())
    expect(shell.dashboard.error).toBe('busy')
  })

  it('retries the runtime, refreshes the dashboard and reloads an open dialog’s preparation', async () => {
    ipc.listProducts.mockResolvedValue(catalog([product('a')]))
    await mount()
    const load = vi.fn()
    shell.linkPreparation({ loadPreparationState: load })
    act(() => shell.openTaskDialog('a'))
    ipc.retryRuntimeStart.mockResolvedValueOnce({ state: 'preparing' })
    ipc.getRuntimeStatus.mockResolvedValue({ state: 'preparing' })
    await act(() => shell.retryRuntime())
    expect(shell.dashboard.runtimeStatus).toEqual({ state: 'preparing' })
    expect(ipc.syncCloudTasks).toHaveBeenCalledTimes(1)
    expect(load).toHaveBeenCalledWith('a')
    expect(shell.isRetryingRuntime).toBe(false)
    ipc.retryRuntimeStart.mockRejectedValueOnce('')
    await act(() => shell.retryRuntime())
    expect(shell.dashboard.error).toBe(i18n.t('task.dialog.runtimeRetryFailed'))
  })

  it('selects a record from the top bar and fetches a task that is not among the recent ones', async () => {
    const recent: Task = { id: 'r1', productType: 'a', status: 'success', taskRole: 'group_root' }
    ipc.listTasksRecent.mockResolvedValue([recent])
    await mount()
    act(() => shell.selectTaskRecord(recent))
    expect(shell.activeView).toBe('records')
    expect(shell.expandedGroupId).toBe('r1')
    expect(shell.selectedTask).toEqual(recent)
    expect(ipc.getTask).not.toHaveBeenCalled()

    let late: (task: Task) => void = () => undefined
    ipc.getTask.mockReturnValueOnce(new Promise((resolve) => (late = resolve)))
    ipc.getTask.mockResolvedValueOnce({ id: 'old2', productType: 'a', status: 'failed' })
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
    ipc.listTasksRecent.mockResolvedValue([{ id: 'n1', productType: 'a', status: 'queued' }])
    await act(async () => shell.onAutomationCycle())
    await settle()
    expect(fetches()).toBeGreaterThan(before)
    expect(shell.recentTaskMenuItems.map((task) => task.id)).toEqual(['n1'])
    expect(shell.dashboard.recordsRefreshKey).toBe(key)
    expect(ipc.syncCloudTasks).not.toHaveBeenCalled()

    before = fetches()
    await act(async () => shell.onSameStyleTaskCreated('n1'))
    await settle()
    expect(fetches()).toBeGreaterThan(before)
    expect(shell.selectedTaskId).toBe('n1')
    expect(ipc.syncCloudTasks).toHaveBeenCalledTimes(1)
    expect(shell.dashboard.recordsRefreshKey).toBe(key + 1)
  })

  it('tolerates runtime commands that do not exist yet', async () => {
    ipc.getRuntimeStatus.mockRejectedValue('command get_runtime_status is not available yet')
    await mount()
    expect(shell.dashboard.error).toBe('command get_runtime_status is not available yet')
    expect(shell.dashboard.runtimeStatus).toBeNull()
    expect(shell.runtimeReady).toBe(false)
  })
})
