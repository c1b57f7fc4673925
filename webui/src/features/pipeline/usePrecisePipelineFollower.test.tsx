import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { backend } from '../../test/fakeIpc'
import { fakeTaskStore } from '../../test/fakeTaskStore'
import { preTask } from '../../test/pipelineFixtures'
import { render, type Rendered } from '../../test/render'

vi.mock('../../shared/ipc', async () => (await import('../../test/fakeIpc')).fakeIpcModule())

const { usePrecisePipelineFollower } = await import('./usePrecisePipelineFollower')

function Follower({ token, enabled }: { token: string | null; enabled?: boolean }) {
  usePrecisePipelineFollower(token, enabled)
  return null
}

let store: ReturnType<typeof fakeTaskStore>
let view: Rendered | undefined
const listings = () => backend.countOf('list_tasks_page')

beforeEach(() => {
  vi.useFakeTimers()
  store = fakeTaskStore([])
})
afterEach(async () => {
  await view?.unmount()
  view = undefined
  vi.useRealTimers()
})

describe('usePrecisePipelineFollower', () => {
  it('runs at once and then every 12 s until unmounted', async () => {
    view = await render(<Follower token="token-1" />)
    expect(listings()).toBe(1)
    await vi.advanceTimersByTimeAsync(11999)
    expect(listings()).toBe(1)
    await vi.advanceTimersByTimeAsync(1)
    expect(listings()).toBe(2)
    await vi.advanceTimersByTimeAsync(24000)
    expect(listings()).toBe(4)

    await view.unmount()
    view = undefined
    await vi.advanceTimersByTimeAsync(60000)
    expect(listings()).toBe(4)
  })

  it.each([
    { name: 'a blank token', token: '   ', enabled: true },
    { name: 'no token', token: null, enabled: true },
    { name: 'the follower disabled', token: 'token-1', enabled: false },
  ])('stays idle with $name', async ({ token, enabled }) => {
    view = await render(<Follower token={token} enabled={enabled} />)
    await vi.advanceTimersByTimeAsync(36000)
    expect(backend.calls).toEqual([])
  })

  it('restarts with a new token and stops at sign-out', async () => {
    store.tasks.push(preTask('task-pre'))
    store.failNext('create_task', 'busy')
    view = await render(<Follower token="token-1" />)
    await vi.advanceTimersByTimeAsync(6000)
    await view.rerender(<Follower token="token-2" />)
    // The first run failed to create and released its claim; the new token's run retries at once.
    expect(backend.payloadsOf('create_task').map((payload) => payload.accessToken)).toEqual(['token-1', 'token-2'])

    const afterRestart = listings()
    await vi.advanceTimersByTimeAsync(11999)
    expect(listings()).toBe(afterRestart)
    await vi.advanceTimersByTimeAsync(1)
    expect(listings()).toBe(afterRestart + 1)
    await view.rerender(<Follower token={null} />)
    await vi.advanceTimersByTimeAsync(36000)
    expect(listings()).toBe(afterRestart + 1)
  })

  it('keeps going after a run that failed to list the tasks', async () => {
    store.failNext('list_tasks_page', 'database mutex poisoned')
    view = await render(<Follower token="token-1" />)
    await vi.advanceTimersByTimeAsync(12000)
    expect(listings()).toBe(2)
  })
})
