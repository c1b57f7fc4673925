// Watches the tasks behind the canvas placeholders: a pass syncs the cloud
// tasks, reads every watched task and reports each one that ended, once.
import { useEffect, useRef } from 'react'
import { startPoll, type PollLoop } from '../../shared/hooks/usePoll'
import { ipc } from '../../shared/ipc'
import type { Task } from '../../shared/ipc/types'
import { taskPrimaryOutputPath } from '../../shared/tasks/taskRecords'

export interface WatchItem {
  childTaskId: string
  typeLabel: string
}

export interface TaskCompletion {
  childTaskId: string
  typeLabel: string
  status: 'success' | 'failed'
  outputPath?: string
}

export interface WatcherDeps {
  syncCloudTasks: () => Promise<unknown>
  getTask: (taskId: string) => Promise<Task | null>
  intervalMs?: number
}

export interface WatcherCallbacks {
  onTaskCompleted: (completion: TaskCompletion) => void
  onAllDone: () => void
}

export interface TaskCompletionWatcher {
  setItems(items: readonly WatchItem[]): void
  dispose(): void
}

export const watchIntervalMs = 2000

const failedStatuses: readonly string[] = ['failed', 'canceled', 'partial_success']

// Undefined while the task is still open: unknown, running, or done without
// its result files yet.
function completionOf(item: WatchItem, task: Task | null): TaskCompletion | undefined {
  if (!task) return undefined
  if (failedStatuses.includes(task.status)) return { ...item, status: 'failed' }
  if (task.status !== 'success') return undefined
  const outputPath = taskPrimaryOutputPath(task)
  return outputPath ? { ...item, status: 'success', outputPath } : undefined
}

async function readTask(deps: WatcherDeps, taskId: string): Promise<Task | null> {
  try {
    return await deps.getTask(taskId)
  } catch {
    return null
  }
}

// One pass at a time across all lists: a tick is skipped while a pass runs,
// also one of a list that was replaced; the first pass of the new list then
// follows as soon as that pass has stopped.
export function createTaskCompletionWatcher(deps: WatcherDeps, callbacks: () => WatcherCallbacks): TaskCompletionWatcher {
  const reported = new Set<string>()
  let loop: PollLoop | null = null
  let cycle = { live: false }
  let passRunning = false
  let startOwed = false

  async function pass(items: readonly WatchItem[], own: { live: boolean }): Promise<void> {
    passRunning = true
    try {
      try {
        await deps.syncCloudTasks()
      } catch {
        // The tasks are read as they are; the next pass syncs again.
      }
      let open = 0
      for (const item of items) {
        if (!own.live) return
        if (reported.has(item.childTaskId)) continue
        const task = await readTask(deps, item.childTaskId)
        if (!own.live) return
        const completion = completionOf(item, task)
        if (!completion) {
          open += 1
          continue
        }
        reported.add(item.childTaskId)
        callbacks().onTaskCompleted(completion)
      }
      if (open > 0 || !own.live) return
      own.live = false
      loop?.stop()
      callbacks().onAllDone()
    } finally {
      passRunning = false
      if (startOwed) {
        startOwed = false
        loop?.tick()
      }
    }
  }

  function stopCycle() {
    cycle.live = false
    loop?.stop()
    loop = null
    startOwed = false
  }

  return {
    setItems(items) {
      stopCycle()
      if (items.length === 0) return
      for (const item of items) reported.delete(item.childTaskId)
      const own = { live: true }
      cycle = own
      startOwed = passRunning
      loop = startPoll(
        { intervalMs: deps.intervalMs ?? watchIntervalMs, overlapping: true, skipWhile: () => passRunning },
        { read: () => pass(items, own) },
      )
    },
    dispose() {
      stopCycle()
      reported.clear()
    },
  }
}

const ipcWatcherDeps: WatcherDeps = {
  syncCloudTasks: () => ipc.syncCloudTasks(),
  getTask: (taskId) => ipc.getTask(taskId),
}

// Runs a watcher while the component is mounted. The latest callbacks and
// deps are used; the interval is the one given at mount.
export function useTaskCompletionWatcher(
  items: readonly WatchItem[],
  callbacks: WatcherCallbacks,
  deps: WatcherDeps = ipcWatcherDeps,
): void {
  const latest = useRef({ items, callbacks, deps })
  latest.current = { items, callbacks, deps }
  const watcher = useRef<{ instance: TaskCompletionWatcher; items: readonly WatchItem[] } | null>(null)

  useEffect(() => {
    const { deps: first } = latest.current
    const instance = createTaskCompletionWatcher(
      {
        syncCloudTasks: () => latest.current.deps.syncCloudTasks(),
        getTask: (taskId) => latest.current.deps.getTask(taskId),
        intervalMs: first.intervalMs,
      },
      () => latest.current.callbacks,
    )
    watcher.current = { instance, items: latest.current.items }
    instance.setItems(latest.current.items)
    return () => {
      instance.dispose()
      watcher.current = null
    }
  }, [])

  useEffect(() => {
    const current = watcher.current
    if (!current || current.items === items) return
    current.items = items
    current.instance.setItems(items)
  }, [items])
}
