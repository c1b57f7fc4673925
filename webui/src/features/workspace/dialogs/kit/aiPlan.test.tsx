import { act } from 'react'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import type { ProductOption } from '../../../../shared/features/vocabulary'
import { backend } from '../../../../test/fakeIpc'
import { renderHookValue, type HookHandle } from '../../../../test/hookProbe'

vi.mock('../../../../shared/ipc', async () => (await import('../../../../test/fakeIpc')).fakeIpcModule())
const toast = vi.hoisted(() => ({ success: vi.fn(), error: vi.fn(), warning: vi.fn(), info: vi.fn() }))
vi.mock('sonner', () => ({ toast }))

const { dialogPlanArgs, planStepMs, useAiPlan, useSelection } = await import('./aiPlan')
const { ipc } = await import('../../../../shared/ipc')

let handle: HookHandle<unknown> | null = null
beforeEach(() => {
  backend.reset()
  vi.clearAllMocks()
})
afterEach(async () => {
  await handle?.view.unmount()
  handle = null
  vi.useRealTimers()
})

describe('useAiPlan', () => {
  const candidates: ProductOption[] = ['a', 'b', 'c', 'd'].map((value) => ({ label: value.toUpperCase(), value }))

  async function planProbe(values: unknown[], token = 'tok') {
    const props = { open: true }
    const plan = vi.fn(async () => ({ values }))
    const h = await renderHookValue(() => {
      const selection = useSelection(candidates)
      const ai = useAiPlan({ open: props.open, token, candidates, selection, plan, noneKey: 'none', doneKey: 'productWorkspace.shared.aiPlan' })
      return { selection, ai }
    })
    handle = h
    return { h, props, plan }
  }

  it('selects the plan step by step and stops silently when closed midway', async () => {
    vi.useFakeTimers()
    const { h, props, plan } = await planProbe(['c', 'x', 'a', 'b'])
    await act(async () => {
      void h.current.ai.run()
      await vi.advanceTimersByTimeAsync(0)
    })
    expect(plan).toHaveBeenCalledWith(candidates.map(({ value, label }) => ({ value, label })))
    expect(h.current.selection.ordered).toEqual(['c'])
    await act(() => vi.advanceTimersByTimeAsync(planStepMs))
    expect(h.current.selection.ordered).toEqual(['c', 'a'])

    props.open = false
    await h.rerender()
    await act(() => vi.advanceTimersByTimeAsync(planStepMs * 5))
    expect(h.current.selection.ordered).toEqual(['c', 'a'])
    expect(h.current.ai.planning).toBe(false)
    expect(toast.success).not.toHaveBeenCalled()
    expect(toast.error).not.toHaveBeenCalled()
  })

  it('ends with a notice, and a tick by hand returns to candidate order', async () => {
    vi.useFakeTimers()
    const { h } = await planProbe(['c', 'x', 'a'])
    await act(async () => {
      void h.current.ai.run()
      await vi.advanceTimersByTimeAsync(planStepMs * 3)
    })
    expect(h.current.selection.ordered).toEqual(['c', 'a'])
    expect(toast.success).toHaveBeenCalledTimes(1)
    await act(async () => h.current.selection.toggle('b'))
    expect(h.current.selection.ordered).toEqual(['a', 'b', 'c'])
  })

  it('is off while signed out and asks for sign-in', async () => {
    const { h, plan } = await planProbe(['a'], '')
    expect(h.current.ai.canRun).toBe(false)
    await act(() => h.current.ai.run())
    expect(toast.error).toHaveBeenCalledWith('Please sign in before using AI plan.')
    expect(plan).not.toHaveBeenCalled()
  })

  it('reports a plan without candidate values as an error', async () => {
    const { h } = await planProbe(['x'])
    await act(() => h.current.ai.run())
    expect(toast.error).toHaveBeenCalledWith('none')
    expect(h.current.selection.ordered).toEqual([])
  })
})

describe('dialogPlanArgs', () => {
  it('plans without prompt language or plan count', async () => {
    backend.handlers.plan_main_image_types = () => ({ values: [] })
    const candidates = [{ value: 'a', label: 'A' }]
    await ipc.planMainImageTypes(dialogPlanArgs({ token: 'tok', platform: 'taobao', productName: 'Mug', sellingPoints: '', picture: '/p/m.png', candidates }))
    expect(backend.payloadsOf('plan_main_image_types')).toEqual([
      { accessToken: 'tok', platform: 'taobao', productName: 'Mug', sellingPoints: '', productImagePath: '/p/m.png', candidates },
    ])
  })
})
