import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { act } from 'react'
import type { Task, TaskOutput } from '../../shared/ipc/types'
import { render } from '../../test/render'
import {
  createTaskCompletionWatcher,
  useTaskCompletionWatcher,
  type WatchItem,
  type WatcherCallbacks,
  type WatcherDeps,
} from './taskCompletionWatcher'

beforeEach(() => vi.useFakeTimers())
afterEach(() => vi.useRealTimers())

const advance = (ms: number) => vi.advanceTimersByTimeAsync(ms)
const item = (childTaskId: string): WatchItem => ({ childTaskId, typeLabel: `label ${childTaskId}` })
const task = (id: string, status: string, output?: TaskOutput): Task => ({ id, productType: 'cloud.image', status, output })

// Tasks by id; a sync or a read may be made to take a while.
function fakeBackend(syncMs = 0, readMs = 0) {
  const tasks = new Map<string, Task | Error>()
  let syncing = 0
  const state = { mostSyncsAtOnce: 0 }
  const wait = (ms: number) => (ms > 0 ? new Promise((resolve) => setTimeout(resolve, ms)) : Promise.resolve())
  const deps: WatcherDeps = {
    syncCloudTasks: vi.fn(async () => {
      syncing += 1
      state.mostSyncsAtOnce = Math.max(state.mostSyncsAtOnce, syncing)
      await wait(syncMs)
      syncing -= 1
    }),
    getTask: vi.fn(async (id: string) => {
      await wait(readMs)
      const found = tasks.get(id)
      if (found instanceof Error) throw found
      return found ?? null
    }),
  }
  return { tasks, deps, state }
}

function recorder() {
  const callbacks: WatcherCallbacks = { onTaskCompleted: vi.fn(), onAllDone: vi.fn() }
  return { callbacks, completed: () => vi.mocked(callbacks.onTaskCompleted).mock.calls.map(([completion]) => completion) }
}

describe('createTaskCompletionWatcher', () => {
  it.each<[string, Task | Error | undefined, object | undefined]>([
    ['success with a path', task('t', 'success', { primaryPath: ' /out/a.png ' }), { status: 'success', outputPath: '/out/a.png' }],
    ['success with a saved path', task('t', 'success', { savedPaths: ['', 'C:/o/b.mp4'] }), { status: 'success', outputPath: 'C:/o/b.mp4' }],
    ['failed', task('t', 'failed'), { status: 'failed' }],
    ['canceled', task('t', 'canceled'), { status: 'failed' }],
    ['partial_success, even with a path', task('t', 'partial_success', { primaryPath: '/out/a.png' }), { status: 'failed' }],
    ['success without a path', task('t', 'success', { savedPaths: [] }), undefined],
    ['running', task('t', 'running', { primaryPath: '/out/a.png' }), undefined],
    ['pending', task('t', 'pending'), undefined],
    ['queued', task('t', 'queued'), undefined],
    ['unknown', undefined, undefined],
    ['unreadable', new Error('database locked'), undefined],
  ])('a task that is %s', async (_, found, outcome) => {
    const backend = fakeBackend()
    if (found) backend.tasks.set('t', found)
    const { callbacks, completed } = recorder()
    const watcher = createTaskCompletionWatcher(backend.deps, () => callbacks)
    watcher.setItems([item('t')])
    await advance(0)
    expect(completed()).toEqual(outcome ? [{ childTaskId: 't', typeLabel: 'label t', ...outcome }] : [])
    expect(callbacks.onAllDone).toHaveBeenCalledTimes(outcome ? 1 : 0)
    watcher.dispose()
  })

  it('keeps a success open until its output path is recorded, then stops polling', async () => {
    const backend = fakeBackend()
    backend.tasks.set('t', task('t', 'success'))
    const { callbacks, completed } = recorder()
    const watcher = createTaskCompletionWatcher(backend.deps, () => callbacks)
    watcher.setItems([item('t')])
    await advance(4000)
    expect(backend.deps.getTask).toHaveBeenCalledTimes(3)
    expect(completed()).toEqual([])

    backend.tasks.set('t', task('t', 'success', { primaryPath: '/out/t.png' }))
    await advance(2000)
    expect(completed()).toEqual([{ childTaskId: 't', typeLabel: 'label t', status: 'success', outputPath: '/out/t.png' }])
    expect(callbacks.onAllDone).toHaveBeenCalledTimes(1)
    await advance(10_000)
    expect(backend.deps.syncCloudTasks).toHaveBeenCalledTimes(4)
    watcher.dispose()
  })

  it('reports each task once and calls onAllDone only once when the page removes the last item', async () => {
    const backend = fakeBackend()
    backend.tasks.set('a', task('a', 'failed'))
    backend.tasks.set('b', task('b', 'running'))
    const { callbacks, completed } = recorder()
    const watcher = createTaskCompletionWatcher(backend.deps, () => callbacks)
    watcher.setItems([item('a'), item('b')])
    await advance(2000)
    // The list still holds "a" on the second pass: it is not read again.
    expect(vi.mocked(backend.deps.getTask).mock.calls.map(([id]) => id)).toEqual(['a', 'b', 'b'])
    watcher.setItems([item('b')])
    backend.tasks.set('b', task('b', 'success', { primaryPath: '/out/b.png' }))
    await advance(0)
    expect(completed().map((completion) => [completion.childTaskId, completion.status])).toEqual([
      ['a', 'failed'],
      ['b', 'success'],
    ])
    expect(callbacks.onAllDone).toHaveBeenCalledTimes(1)

    watcher.setItems([])
    await advance(10_000)
    expect(callbacks.onAllDone).toHaveBeenCalledTimes(1)
    expect(backend.deps.syncCloudTasks).toHaveBeenCalledTimes(3)
    watcher.dispose()
  })

  it('ends a pass without onAllDone when the report itself empties the list', async () => {
    const backend = fakeBackend()
    backend.tasks.set('a', task('a', 'failed'))
    const onAllDone = vi.fn()
    const watcher = createTaskCompletionWatcher(backend.deps, () => ({ onTaskCompleted: () => watcher.setItems([]), onAllDone }))
    watcher.setItems([item('a')])
    await advance(10_000)
    expect(backend.deps.getTask).toHaveBeenCalledTimes(1)
    expect(onAllDone).not.toHaveBeenCalled()
  })

  it('reports a task again when it is listed anew', async () => {
    const backend = fakeBackend()
    backend.tasks.set('a', task('a', 'failed'))
    const { callbacks, completed } = recorder()
    const watcher = createTaskCompletionWatcher(backend.deps, () => callbacks)
    watcher.setItems([item('a')])
    await advance(0)
    watcher.setItems([item('a')])
    await advance(0)
    expect(completed()).toHaveLength(2)
    watcher.dispose()
  })

  it('skips the ticks that come while a slow sync runs', async () => {
    const backend = fakeBackend(5000)
    backend.tasks.set('t', task('t', 'running'))
    const { callbacks } = recorder()
    const watcher = createTaskCompletionWatcher(backend.deps, () => callbacks)
    const start = Date.now()
    const advanceTo = (at: number) => advance(start + at - Date.now())
    watcher.setItems([item('t')])
    // Passes start at 0, 6 and 12 s: the ticks at 2, 4, 8 and 10 s find a pass running.
    for (const [at, syncs] of [
      [5999, 1],
      [6000, 2],
      [11_999, 2],
      [12_000, 3],
    ]) {
      await advanceTo(at)
      expect(backend.deps.syncCloudTasks).toHaveBeenCalledTimes(syncs)
    }
    expect(backend.state.mostSyncsAtOnce).toBe(1)
    watcher.dispose()
  })

  it('starts the pass of a new list when the running pass of the old one has stopped', async () => {
    const backend = fakeBackend(5000)
    backend.tasks.set('a', task('a', 'failed'))
    backend.tasks.set('b', task('b', 'running'))
    const { callbacks, completed } = recorder()
    const watcher = createTaskCompletionWatcher(backend.deps, () => callbacks)
    watcher.setItems([item('a')])
    await advance(500)
    // The new list's own ticks come at 2.5, 4.5 and 6.5 s.
    watcher.setItems([item('b')])
    await advance(4499)
    expect(backend.deps.syncCloudTasks).toHaveBeenCalledTimes(1)
    await advance(1)
    expect(backend.deps.syncCloudTasks).toHaveBeenCalledTimes(2)
    await advance(5000)
    // The replaced list's pass stopped after its sync: "a" was never read.
    expect(vi.mocked(backend.deps.getTask).mock.calls.map(([id]) => id)).toEqual(['b'])
    expect(completed()).toEqual([])
    expect(backend.state.mostSyncsAtOnce).toBe(1)
    watcher.dispose()
  })

  it.each([
    ['its sync', 1000, 0],
    ['a task read', 0, 1000],
  ])('reports nothing more after being disposed during %s', async (_, syncMs, readMs) => {
    const backend = fakeBackend(syncMs, readMs)
    backend.tasks.set('a', task('a', 'failed'))
    const { callbacks } = recorder()
    const watcher = createTaskCompletionWatcher(backend.deps, () => callbacks)
    watcher.setItems([item('a')])
    await advance(500)
    watcher.dispose()
    await advance(10_000)
    expect(callbacks.onTaskCompleted).not.toHaveBeenCalled()
    expect(callbacks.onAllDone).not.toHaveBeenCalled()
    expect(backend.deps.syncCloudTasks).toHaveBeenCalledTimes(1)
  })

  it('does nothing for an empty list', async () => {
    const backend = fakeBackend()
    const { callbacks } = recorder()
    createTaskCompletionWatcher(backend.deps, () => callbacks).setItems([])
    await advance(10_000)
    expect(backend.deps.syncCloudTasks).not.toHaveBeenCalled()
    expect(callbacks.onAllDone).not.toHaveBeenCalled()
  })
})

describe('useTaskCompletionWatcher', () => {
  function Watcher(props: { items: readonly WatchItem[]; callbacks: WatcherCallbacks; deps: WatcherDeps }) {
    useTaskCompletionWatcher(props.items, props.callbacks, props.deps)
    return null
  }

  it('follows the list, keeps the latest callbacks and stops on unmount', async () => {
    const backend = fakeBackend()
    backend.tasks.set('a', task('a', 'running'))
    backend.tasks.set('b', task('b', 'running'))
    const first = recorder()
    const latest = recorder()
    const view = await render(<Watcher items={[item('a')]} callbacks={first.callbacks} deps={backend.deps} />)
    await act(() => advance(0))
    expect(backend.deps.syncCloudTasks).toHaveBeenCalledTimes(1)

    backend.tasks.set('a', task('a', 'success', { primaryPath: '/out/a.png' }))
    await view.rerender(<Watcher items={[item('a'), item('b')]} callbacks={latest.callbacks} deps={backend.deps} />)
    await act(() => advance(0))
    expect(backend.deps.syncCloudTasks).toHaveBeenCalledTimes(2)
    expect(first.completed()).toEqual([])
    expect(latest.completed().map((completion) => completion.childTaskId)).toEqual(['a'])

    await view.unmount()
    await advance(10_000)
    expect(backend.deps.syncCloudTasks).toHaveBeenCalledTimes(2)
  })
})
