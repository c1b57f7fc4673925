import { act } from 'react'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { backend, inTurn } from '../../test/fakeIpc'
import { renderHookValue, type HookHandle } from '../../test/hookProbe'
import { workflowAutomationUpdatedEvent } from '../automation/model'

vi.mock('../../shared/ipc', async () => (await import('../../test/fakeIpc')).fakeIpcModule())

const { useWorkflowAutomationBadge } = await import('./useWorkflowAutomationBadge')

let hook: HookHandle<number>
const advance = (ms: number) => act(async () => void (await vi.advanceTimersByTimeAsync(ms)))
const counted = 'count_workflow_automation_queued_running_tasks'
const reads = () => backend.countOf(counted)

async function mount(enabled: boolean) {
  hook = await renderHookValue(() => useWorkflowAutomationBadge(enabled))
  await advance(0)
}

beforeEach(() => {
  vi.useFakeTimers()
  backend.reset()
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
    backend.handlers[counted] = () => answer
    await mount(true)
    expect(hook.current).toBe(count)
  })

  it('counts 0 after a failed read', async () => {
    backend.handlers[counted] = inTurn(() => 4, () => new Error('gone'))
    await mount(true)
    expect(hook.current).toBe(4)
    await advance(5000)
    expect(hook.current).toBe(0)
  })

  it('reads at once, every 5 s and on the automation event', async () => {
    backend.handlers[counted] = () => 1
    await mount(true)
    expect(reads()).toBe(1)
    await advance(5000)
    expect(reads()).toBe(2)
    act(() => void window.dispatchEvent(new Event(workflowAutomationUpdatedEvent)))
    expect(reads()).toBe(3)
    await hook.view.unmount()
    await advance(10_000)
    act(() => void window.dispatchEvent(new Event(workflowAutomationUpdatedEvent)))
    expect(reads()).toBe(3)
    hook = await renderHookValue(() => 0)
  })

  it('drops to 0 when disabled and starts from 0 when enabled again', async () => {
    let enabled = true
    backend.handlers[counted] = () => 3
    hook = await renderHookValue(() => useWorkflowAutomationBadge(enabled))
    await advance(0)
    expect(hook.current).toBe(3)
    enabled = false
    await hook.rerender()
    expect(hook.current).toBe(0)
    backend.handlers[counted] = () => new Promise(() => undefined)
    enabled = true
    await hook.rerender()
    expect(hook.current).toBe(0)
  })

  it('never reads while disabled', async () => {
    await mount(false)
    await advance(20_000)
    expect(hook.current).toBe(0)
    expect(reads()).toBe(0)
  })
})
