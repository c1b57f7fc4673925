import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import type { Invoke } from '../../shared/ipc/client'
import { render, type Rendered } from '../../test/render'
import { fakeTaskBackend } from './fakeTaskBackend'
import { preTask } from './pipelineFixtures'

const transport = vi.hoisted(() => ({ invoke: (async () => null) as Invoke }))
vi.mock('../../shared/ipc', async () => {
  const { clientFor } = await import('./fakeTaskBackend')
  return { ipc: clientFor((command, args) => transport.invoke(command, args)) }
})

const { usePrecisePipelineFollower } = await import('./usePrecisePipelineFollower')

function Follower({ token, enabled }: { token: string | null; enabled?: boolean }) {
  usePrecisePipelineFollower(token, enabled)
  return null
}

let backend: ReturnType<typeof fakeTaskBackend>
let view: Rendered | undefined
const listings = () => backend.callsOf('list_tasks').length

beforeEach(() => {
  vi.useFakeTimers()
  backend = fakeTaskBackend([])
  transport.invoke = backend.invoke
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
    backend.tasks.push(preTask('task-pre'))
    backend.failNext('create_task', 'busy')
    view = await render(<Follower token="token-1" />)
    await vi.advanceTimersByTimeAsync(6000)
    await view.rerender(<Follower token="token-2" />)
    // The first run failed to create and released its claim; the new token's run retries at once.
    expect(backend.callsOf('create_task').map((call) => call.payload.accessToken)).toEqual(['token-1', 'token-2'])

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
    backend.failNext('list_tasks', 'database mutex poisoned')
    view = await render(<Follower token="token-1" />)
    await vi.advanceTimersByTimeAsync(12000)
    expect(listings()).toBe(2)
  })
})
