import {
  addGeneratingPlaceholders,
  dedupeSnapshotItems,
  markPlaceholderFailed,
  resolvePlaceholder,
} from '../../../shared/snapshot/workspaceSnapshot'
import type { Task } from '../../../shared/ipc/types'
import { taskPrimaryOutputPath } from '../../../shared/tasks/taskRecords'
import type { WorkflowAwaitedTasks } from '../model'
import type { EngineDeps } from './deps'
import { withProductLock } from './productLock'

export const pollIntervalMs = 2000
export const maxPollsPerTask = 900

// Reads, edits and writes back one product's snapshot under its lock.
export function editSnapshot(deps: EngineDeps, productId: string, edit: (text: string | null) => string): Promise<void> {
  return withProductLock(productId, async () => {
    const current = await deps.ipc.getProductWorkspaceSnapshot(productId)
    await deps.ipc.saveProductWorkspaceSnapshot(productId, edit(current))
  })
}

function resultPathOf(task: Task | null): string | undefined {
  if (!task || (task.status !== 'success' && task.status !== 'partial_success')) return undefined
  return taskPrimaryOutputPath(task)
}

// Polls one task until it ends with a local result, fails or is canceled, or
// the poll budget is spent; then one last read (null when it fails).
export async function waitForTaskOutcome(deps: EngineDeps, taskId: string): Promise<Task | null> {
  for (let poll = 0; poll < maxPollsPerTask; poll++) {
    try {
      await deps.ipc.syncCloudTasks()
    } catch {
      // The next poll syncs again.
    }
    const task = await deps.ipc.getTask(taskId)
    if (task) {
      if (task.status === 'failed' || task.status === 'canceled') return task
      if (resultPathOf(task)) return task
    }
    await deps.sleep(pollIntervalMs)
  }
  try {
    return await deps.ipc.getTask(taskId)
  } catch {
    return null
  }
}

// Places one placeholder per task on the product's canvas, waits for the
// tasks in order and puts each result (or a failed mark) in its place.
export async function awaitTasksOnCanvas(
  deps: EngineDeps,
  productId: string,
  awaited: WorkflowAwaitedTasks,
): Promise<{ ok: number; bad: number }> {
  const labelled = awaited.tasks.map((task, index) => ({ ...task, label: task.label || `生成中${index + 1}` }))
  await editSnapshot(deps, productId, (text) =>
    addGeneratingPlaceholders(
      text,
      labelled.map((task) => ({ parentTaskId: awaited.parentTaskId, childTaskId: task.taskId, typeLabel: task.label })),
    ),
  )
  let ok = 0
  let bad = 0
  for (const task of labelled) {
    const path = resultPathOf(await waitForTaskOutcome(deps, task.taskId))
    if (path) {
      ok += 1
      await editSnapshot(deps, productId, (text) => dedupeSnapshotItems(resolvePlaceholder(text, task.taskId, path, task.label)))
    } else {
      bad += 1
      await editSnapshot(deps, productId, (text) => markPlaceholderFailed(text, task.taskId))
    }
  }
  return { ok, bad }
}
