import { act } from 'react'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { renderHookValue, type HookHandle } from './hookProbe'

const ipc = vi.hoisted(() => ({ countWorkflowAutomationQueuedRunningTasks: vi.fn() }))
vi.mock('../../shared/ipc', () => ({ ipc }))

const { useWorkflowAutomationBadge } = await import('./useWorkflowAutomationBadge')

let hook: HookHandle<number>
const advance = (ms: number) => act(async () => void (await vi.advanceTimersByTimeAsync(ms)))
const reads = () => ipc.countWorkflowAutomationQueuedRunningTasks.mock.calls.length

async function mount(enabled: boolean) {
  hook = await renderHookValue(() => useWorkflowAutomationBadge(enabled))
  await advance(0)
}

beforeEach(() => {
  vi.useFakeTimers()
  vi.resetAllMocks()
})
afterEach(async () => {
  await hook.view.unmount()
  vi.useRealTimers()
})

describe('useWorkflowAutomationBadge', () => {
  it.each([
    [3.7, 3],
    [-2, 0],
    ['5', 0],
    [Number.NaN, 0],
  ])('an answer of %s counts as %s', async (answer, count) => {
    ipc.countWorkflowAutomationQueuedRunningTasks.mockResolvedValue(answer)
    await mount(true)
    expect(hook.current).toBe(count)
  })

  it('counts 0 after a failed read', async () => {
    ipc.countWorkflowAutomationQueuedRunningTasks.mockResolvedValueOnce(4).mockRejectedValue('gone')
    await mount(true)
    expect(hook.current).toBe(4)
    await advance(5000)
    expect(hook.current).toBe(0)
  })

  it('reads at once, every 5 s and on the automation event', async () => {
    ipc.countWorkflowAutomationQueuedRunningTasks.mockResolvedValue(1)
    await mount(true)
    expect(reads()).toBe(1)
    await advance(5000)
    expect(reads()).toBe(2)
    act(() => void window.dispatchEvent(new Event('velmora:workflow-automation-updated')))
    expect(reads()).toBe(3)
    await hook.view.unmount()
    await advance(10_000)
    act(() => void window.dispatchEvent(new Event('velmora:workflow-automation-updated')))
    expect(reads()).toBe(3)
    hook = await renderHookValue(() => 0)
  })

  it('never reads while disabled', async () => {
    await mount(false)
    await advance(20_000)
    expect(hook.current).toBe(0)
    expect(reads()).toBe(0)
  })
})
