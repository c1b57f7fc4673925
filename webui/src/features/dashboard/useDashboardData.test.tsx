import { act } from 'react'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { i18n } from '../../shared/i18n/instance'
import { backend } from '../../test/fakeIpc'
import { renderHookValue, type HookHandle } from '../../test/hookProbe'
import type { DashboardData, DashboardOptions } from './useDashboardData'

const cloudAuth = vi.hoisted(() => ({ fetchProfile: vi.fn() }))
vi.mock('../../shared/ipc', async () => (await import('../../test/fakeIpc')).fakeIpcModule())
vi.mock('../auth/cloudAuth', () => ({ cloudAuth }))

const { useDashboardData } = await import('./useDashboardData')

const summary = { total: 3, pending: 0, queued: 1, running: 2, success: 0, failed: 0, canceled: 0, partialSuccess: 0 }
const catalog = (name: string) => ({
  products: [{ productType: 'cloud.a', name, form: { fields: [] } }],
  productPackages: [],
  categories: [],
  productCategoryRefs: [],
  pointsRules: [],
})

let hook: HookHandle<DashboardData>
let hidden = false
const advance = (ms: number) => act(async () => void (await vi.advanceTimersByTimeAsync(ms)))
const settle = () => advance(0)
const loads = () => backend.countOf('task_summary_counts')
const catalogSyncs = () => backend.payloadsOf('sync_products_from_cloud')

async function mount(options: DashboardOptions = {}) {
  hook = await renderHookValue(() => useDashboardData(options))
  await settle()
}

function setHidden(value: boolean) {
  hidden = value
  act(() => void document.dispatchEvent(new Event('visibilitychange')))
}

beforeEach(() => {
  vi.useFakeTimers()
  vi.resetAllMocks()
  hidden = false
  Object.defineProperty(document, 'hidden', { configurable: true, get: () => hidden })
  backend.reset()
  backend.handlers = {
    list_products: () => catalog('Local'),
    sync_products_from_cloud: () => catalog('Synced'),
    task_summary_counts: () => summary,
    list_tasks_recent: () => [{ id: 't1', productType: 'cloud.a', status: 'running' }],
    get_runtime_status: () => ({ state: 'ready' }),
    sync_cloud_tasks: () => null,
  }
  cloudAuth.fetchProfile.mockResolvedValue({ pointsBalance: 42 })
})
afterEach(async () => {
  await hook.view.unmount()
  vi.useRealTimers()
})

describe('useDashboardData', () => {
  it('loads the catalogue and figures at start and raises the records key', async () => {
    const patch = vi.fn()
    await mount({ accessToken: ' tok ', onPatchSession: patch })
    expect(hook.current.products.map((p) => p.name)).toEqual(['Local'])
    expect(hook.current.taskSummary).toEqual(summary)
    expect(hook.current.homeTasks.map((task) => task.id)).toEqual(['t1'])
    expect(hook.current.runtimeStatus).toEqual({ state: 'ready' })
    expect(backend.payloadsOf('list_tasks_recent')).toContainEqual({ limit: 10 })
    // The first load and the first poll tick each count once.
    expect(hook.current.recordsRefreshKey).toBe(2)
    expect(cloudAuth.fetchProfile).toHaveBeenCalledWith('tok')
    expect(patch).toHaveBeenCalledWith({ pointsBalance: 42 })
  })

  it('empties everything and shows the failure when the first load fails', async () => {
    backend.handlers.get_runtime_status = () => new Error('command get_runtime_status is not available yet')
    await mount()
    expect(hook.current.error).toBe('command get_runtime_status is not available yet')
    expect(hook.current.products).toEqual([])
    expect(hook.current.taskSummary).toBeNull()
    expect(hook.current.runtimeStatus).toBeNull()
    expect(hook.current.recordsRefreshKey).toBe(0)
  })

  it('falls back to the load-failed text for an empty failure', async () => {
    backend.handlers.list_products = () => Promise.reject(undefined)
    await mount()
    expect(hook.current.error).toBe(i18n.t('toolsPage.loadPageFailed'))
  })

  it('polls every 8 s, pauses while hidden and polls at once when shown again', async () => {
    await mount()
    const atStart = loads()
    await advance(8000)
    expect(loads()).toBe(atStart + 1)
    setHidden(true)
    await advance(60_000)
    expect(loads()).toBe(atStart + 1)
    setHidden(false)
    await settle()
    expect(loads()).toBe(atStart + 2)
  })

  it('never runs two ticks at once and keeps the figures when a tick fails', async () => {
    await mount()
    let release: (value: unknown) => void = () => undefined
    const held = new Promise((resolve) => (release = resolve))
    backend.handlers.get_runtime_status = () => held
    await advance(8000)
    const pending = loads()
    await advance(16_000)
    expect(loads()).toBe(pending)
    backend.handlers.get_runtime_status = () => new Error('down')
    release({ state: 'failed' })
    await settle()
    const key = hook.current.recordsRefreshKey
    await advance(8000)
    expect(hook.current.runtimeStatus).toEqual({ state: 'failed' })
    expect(hook.current.recordsRefreshKey).toBe(key)
    expect(hook.current.error).toBeNull()
  })

  it('refreshDashboard asks for a cloud sync first, tolerates its failure and reports a load failure', async () => {
    await mount()
    backend.handlers.sync_cloud_tasks = () => new Error('offline')
    const key = hook.current.recordsRefreshKey
    await act(() => hook.current.refreshDashboard())
    expect(backend.countOf('sync_cloud_tasks')).toBe(1)
    expect(hook.current.recordsRefreshKey).toBe(key + 1)
    backend.handlers.task_summary_counts = () => Promise.reject(new Error('db locked'))
    await act(() => hook.current.refreshDashboard())
    expect(hook.current.error).toBe('db locked')
  })

  it('refreshHomeTasksHeader takes the figures without raising the records key', async () => {
    await mount()
    const key = hook.current.recordsRefreshKey
    backend.handlers.list_tasks_recent = () => []
    await act(() => hook.current.refreshHomeTasksHeader())
    expect(hook.current.homeTasks).toEqual([])
    expect(hook.current.recordsRefreshKey).toBe(key)
  })

  it('syncs a stale catalogue silently once and keeps it fresh for five minutes', async () => {
    await mount()
    act(() => hook.current.maybeRefreshProductsIfStale())
    await settle()
    act(() => hook.current.maybeRefreshProductsIfStale())
    await settle()
    expect(catalogSyncs()).toHaveLength(1)
    expect(hook.current.products.map((p) => p.name)).toEqual(['Synced'])
    await advance(299_000)
    act(() => hook.current.maybeRefreshProductsIfStale())
    expect(catalogSyncs()).toHaveLength(1)
    await advance(1000)
    act(() => hook.current.maybeRefreshProductsIfStale())
    expect(catalogSyncs()).toHaveLength(2)
    await settle()
  })

  it('waits a minute after a failed silent sync and says nothing about it', async () => {
    backend.handlers.sync_products_from_cloud = () => new Error('offline')
    await mount()
    act(() => hook.current.maybeRefreshProductsIfStale())
    await settle()
    expect(hook.current.error).toBeNull()
    await advance(59_000)
    act(() => hook.current.maybeRefreshProductsIfStale())
    expect(catalogSyncs()).toHaveLength(1)
    await advance(1000)
    act(() => hook.current.maybeRefreshProductsIfStale())
    expect(catalogSyncs()).toHaveLength(2)
    await settle()
  })

  it('a visible refresh marks progress and reports its failure', async () => {
    await mount()
    let fail: (reason: unknown) => void = () => undefined
    backend.handlers.sync_products_from_cloud = () => new Promise((_, reject) => (fail = reject))
    let done: Promise<void> = Promise.resolve()
    act(() => void (done = hook.current.refreshProducts()))
    expect(hook.current.isRefreshingProducts).toBe(true)
    await act(async () => {
      fail('')
      await done
    })
    expect(hook.current.isRefreshingProducts).toBe(false)
    expect(hook.current.error).toBe(i18n.t('toolsPage.catalogRefreshFailed'))
  })

  it('reloads the catalogue in the new language when the language changes', async () => {
    await mount()
    await act(async () => void (await i18n.changeLanguage('fr')))
    await settle()
    expect(catalogSyncs()).toContainEqual({ locale: 'fr' })
    await act(async () => void (await i18n.changeLanguage('en')))
    // The language change counts as a fresh sync.
    backend.calls = []
    act(() => hook.current.maybeRefreshProductsIfStale())
    expect(catalogSyncs()).toEqual([])
  })

  it('never fetches the profile without an access token', async () => {
    await mount({ accessToken: '  ', onPatchSession: vi.fn() })
    await advance(8000)
    expect(cloudAuth.fetchProfile).not.toHaveBeenCalled()
  })

  it('drops answers that arrive after unmounting', async () => {
    let answer: (value: unknown) => void = () => undefined
    const held = new Promise((resolve) => (answer = resolve))
    backend.handlers.task_summary_counts = () => held
    const patch = vi.fn()
    await mount({ accessToken: 'tok', onPatchSession: patch })
    await hook.view.unmount()
    await act(async () => answer(summary))
    await settle()
    expect(cloudAuth.fetchProfile).not.toHaveBeenCalled()
    expect(patch).not.toHaveBeenCalled()
    hook = await renderHookValue(() => null as unknown as DashboardData)
  })

  it('stops polling when unmounted', async () => {
    await mount()
    await hook.view.unmount()
    const count = loads()
    await advance(30_000)
    expect(loads()).toBe(count)
    hook = await renderHookValue(() => null as unknown as DashboardData)
  })
})
