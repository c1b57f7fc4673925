import { act } from 'react'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import '../../shared/i18n/instance'
import type { JsonObject } from '../../shared/ipc/types'
import { backend } from '../../test/fakeIpc'
import { render, type Rendered } from '../../test/render'

vi.mock('../../shared/ipc', async () => (await import('../../test/fakeIpc')).fakeIpcModule())

const { useProductPreparation } = await import('./useProductPreparation')
type Hook = ReturnType<typeof useProductPreparation>

let view: Rendered
let hook: Hook
const setError = vi.fn()
const onRefreshDashboard = vi.fn(async () => undefined)

function Harness(props: { open: boolean; productType: string | null }) {
  hook = useProductPreparation({ isTaskDialogOpen: props.open, productType: props.productType, setError, onRefreshDashboard })
  return null
}

const show = async (open: boolean, productType: string | null = 'local.scene') => {
  if (view) await view.rerender(<Harness open={open} productType={productType} />)
  else view = await render(<Harness open={open} productType={productType} />)
  await flush()
}

const progress = (running: boolean, phase = 'models'): JsonObject => ({ running, phase, completedSteps: 1, totalSteps: 3, cancellable: true })
const advance = (ms: number) => act(async () => void (await vi.advanceTimersByTimeAsync(ms)))
// Lets pending answers land without moving the clock.
const flush = () => advance(0)

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval', 'setTimeout', 'clearTimeout', 'Date'] })
  backend.reset()
  backend.handlers = {
    get_product_preparation_status: () => ({ status: 'not_ready', message: 'notReadyReasons:reasonWorkflowMissing' }),
    get_product_preparation_progress: () => null,
    list_product_preparation_history: () => [{ runId: 'r1' }],
    prepare_product: () => ({}),
  }
})

afterEach(async () => {
  await view?.unmount()
  view = undefined as unknown as Rendered
  vi.useRealTimers()
  vi.clearAllMocks()
})

describe('useProductPreparation', () => {
  it('loads status, progress and history when the dialog opens, hiding a finished run of a ready product', async () => {
    backend.handlers.get_product_preparation_status = () => ({ status: 'ready', message: 'localReady' })
    backend.handlers.get_product_preparation_progress = () => progress(false, 'completed')
    await show(true)
    expect(backend.sent()[0]).toEqual(['get_product_preparation_status', { productType: 'local.scene', lightweight: false }])
    expect(backend.commands().slice(1).sort()).toEqual(['get_product_preparation_progress', 'list_product_preparation_history'])
    expect(hook.selectedProductPreparation?.status).toBe('ready')
    expect(hook.preparationProgress).toBeNull()
    expect(hook.preparationHistory).toEqual([{ runId: 'r1' }])
    expect(hook.isPreparingTask).toBe(false)
  })

  it('a failing side call counts as nothing while the status still shows', async () => {
    backend.handlers.get_product_preparation_progress = () => Promise.reject('gone')
    backend.handlers.list_product_preparation_history = () => Promise.reject('gone')
    await show(true)
    expect(hook.selectedProductPreparation?.status).toBe('not_ready')
    expect(hook.preparationHistory).toEqual([])
    expect(setError).not.toHaveBeenCalled()
  })

  it.each([
    ['database locked', 'database locked'],
    ['', 'Failed to read product preparation status.'],
  ])('a failed status read %j shows the broken record', async (text, shown) => {
    backend.handlers.get_product_preparation_status = () => Promise.reject(text)
    await show(true)
    expect(setError).toHaveBeenCalledWith(shown)
    expect(hook.selectedProductPreparation).toMatchObject({ status: 'broken', message: shown, missingRuntime: true })
    expect(hook.isPreparingTask).toBe(false)
  })

  it('starts a preparation, polls every two seconds and stops once the run ends', async () => {
    await show(true)
    backend.calls = []
    backend.handlers.get_product_preparation_progress = () => progress(true)
    await act(async () => void (await hook.startPreparation()))
    expect(backend.commands().slice(0, 2)).toEqual(['prepare_product', 'get_product_preparation_status'])
    expect(backend.sent()[1][1]).toEqual({ productType: 'local.scene', lightweight: true })
    expect(setError).toHaveBeenCalledWith('')
    await flush()
    // The first poll runs at once.
    expect(backend.commands().filter((c) => c === 'get_product_preparation_progress')).toHaveLength(1)
    expect(hook.preparationProgress?.phase).toBe('models')
    expect(hook.isPreparingTask).toBe(true)

    await advance(2000)
    expect(backend.commands().filter((c) => c === 'get_product_preparation_progress')).toHaveLength(2)

    backend.handlers.get_product_preparation_status = () => ({ status: 'ready', message: 'localReady' })
    backend.handlers.get_product_preparation_progress = () => progress(false, 'completed')
    await advance(2000)
    expect(hook.isPreparingTask).toBe(false)
    expect(hook.preparationProgress).toBeNull()
    expect(onRefreshDashboard).toHaveBeenCalledTimes(1)

    const before = backend.calls.length
    await advance(6000)
    expect(backend.calls.length).toBe(before)
  })

  it('shows the queued placeholder until the first poll answers', async () => {
    await show(true)
    let answerProgress: (value: unknown) => void = () => undefined
    backend.handlers.get_product_preparation_progress = () => new Promise((resolve) => (answerProgress = resolve))
    await act(async () => void (await hook.startPreparation()))
    expect(hook.preparationProgress).toMatchObject({ running: true, phase: 'idle', message: 'queuedWaiting', totalSteps: 1 })
    expect(hook.preparationProgress?.runId).toMatch(/^temp-\d+$/)
    await act(async () => answerProgress(progress(true, 'workflow')))
    await flush()
    expect(hook.preparationProgress?.phase).toBe('workflow')
  })

  it('closing the dialog stops the polling and drops late answers; reopening reloads', async () => {
    await show(true)
    backend.handlers.get_product_preparation_progress = () => progress(true)
    await act(async () => void (await hook.startPreparation()))
    await flush()
    await show(false)
    expect(hook.selectedProductPreparation).toBeNull()
    expect(hook.isPreparingTask).toBe(false)
    backend.calls = []
    await advance(6000)
    expect(backend.sent()).toEqual([])

    await show(true)
    expect(backend.sent()[0]).toEqual(['get_product_preparation_status', { productType: 'local.scene', lightweight: false }])
    expect(hook.isPreparingTask).toBe(true)
  })

  it('switching the product reloads it and drops the late answer of the previous one', async () => {
    let answerFirst: (value: unknown) => void = () => undefined
    backend.handlers.get_product_preparation_status = ({ productType }) =>
      productType === 'local.a'
        ? new Promise((resolve) => (answerFirst = resolve))
        : { status: 'ready', message: 'localReady', productType }
    await show(true, 'local.a')
    await show(true, 'local.b')
    await act(async () => answerFirst({ status: 'not_ready', productType: 'local.a' }))
    await flush()
    expect(hook.selectedProductPreparation).toMatchObject({ status: 'ready', productType: 'local.b' })
  })

  it('a failed poll clears the progress and ends the polling', async () => {
    await show(true)
    backend.handlers.get_product_preparation_progress = () => progress(true)
    await act(async () => void (await hook.startPreparation()))
    await flush()
    backend.handlers.get_product_preparation_progress = () => Promise.reject('lost')
    await advance(2000)
    expect(hook.preparationProgress).toBeNull()
    expect(hook.isPreparingTask).toBe(false)
    const before = backend.calls.length
    await advance(4000)
    expect(backend.calls.length).toBe(before)
  })

  it('a refused start reports it, refreshes the dashboard and reloads fully', async () => {
    await show(true)
    backend.calls = []
    backend.handlers.prepare_product = () => Promise.reject('preparation already running')
    await act(async () => void (await hook.startPreparation()))
    expect(setError).toHaveBeenLastCalledWith('preparation already running')
    expect(onRefreshDashboard).toHaveBeenCalledTimes(1)
    expect(backend.sent()[1]).toEqual(['get_product_preparation_status', { productType: 'local.scene', lightweight: false }])
  })

  it('a start refused after the product switched does not load the old product over the new one', async () => {
    let refuse: (reason: unknown) => void = () => undefined
    backend.handlers.prepare_product = () => new Promise((_, reject) => (refuse = reject))
    backend.handlers.get_product_preparation_status = ({ productType }) => ({ status: productType === 'local.a' ? 'broken' : 'ready', productType })
    await show(true, 'local.a')
    let started: Promise<void> = Promise.resolve()
    await act(async () => void (started = hook.startPreparation()))
    await show(true, 'local.b')
    backend.calls = []
    await act(async () => {
      refuse('preparation already running')
      await started
    })
    await flush()
    expect(setError).toHaveBeenLastCalledWith('preparation already running')
    expect(onRefreshDashboard).toHaveBeenCalledTimes(1)
    expect(backend.sent().filter(([, payload]) => payload.productType === 'local.a')).toEqual([])
    expect(hook.selectedProductPreparation).toMatchObject({ status: 'ready', productType: 'local.b' })
  })

  it('without a product there is nothing to prepare', async () => {
    await show(true, null)
    await act(async () => void (await hook.startPreparation()))
    expect(setError).toHaveBeenCalledWith('No product available to prepare.')
    expect(backend.sent()).toEqual([])
  })
})
