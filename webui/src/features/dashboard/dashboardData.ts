import type { IpcClient } from '../../shared/ipc'
import type { JsonObject, Task } from '../../shared/ipc/types'

export const dashboardPollMs = 8000
export const catalogFreshMs = 300_000
export const silentSyncRetryMs = 60_000
export const automationBadgePollMs = 5000
export const recentTaskLimit = 10

export type RuntimeState = 'preparing' | 'ready' | 'failed' | 'skipped'

export interface RuntimeStatus extends JsonObject {
  state: RuntimeState | string
  message?: string | null
}

export interface TaskSummaryCounts {
  total: number
  pending: number
  queued: number
  running: number
  success: number
  failed: number
  canceled: number
  partialSuccess: number
}

export interface DashboardFigures {
  summary: TaskSummaryCounts
  recent: Task[]
  runtimeStatus: RuntimeStatus
}

type DashboardIpc = Pick<IpcClient, 'taskSummaryCounts' | 'listTasksRecent' | 'getRuntimeStatus'>

// The three reads go out together; one failure fails the whole load.
export async function loadDashboard(client: DashboardIpc): Promise<DashboardFigures> {
  const [summary, recent, runtimeStatus] = await Promise.all([
    client.taskSummaryCounts(),
    client.listTasksRecent(recentTaskLimit),
    client.getRuntimeStatus(),
  ])
  return {
    summary: summary as unknown as TaskSummaryCounts,
    recent: Array.isArray(recent) ? recent : [],
    runtimeStatus: runtimeStatus as RuntimeStatus,
  }
}

// Shown as it comes: an error's message, a non-blank text, else the fallback.
export function dashboardErrorText(error: unknown, fallback: () => string): string {
  if (error instanceof Error && error.message.trim()) return error.message
  if (typeof error === 'string' && error.trim()) return error
  return fallback()
}

export interface CatalogSyncClock {
  lastSuccessAt: number | null
  lastAttemptAt: number | null
  silentInFlight: boolean
}

// Whether the shell should start a silent catalogue sync now.
export function shouldSilentlySyncCatalog(clock: CatalogSyncClock, now: number): boolean {
  if (clock.lastSuccessAt !== null && now - clock.lastSuccessAt < catalogFreshMs) return false
  if (clock.lastAttemptAt !== null && now - clock.lastAttemptAt < silentSyncRetryMs) return false
  return !clock.silentInFlight
}

export const unfinishedTaskCount = (summary: Partial<TaskSummaryCounts> | null | undefined) =>
  (summary?.running ?? 0) + (summary?.queued ?? 0) + (summary?.pending ?? 0)

const updatedAtOf = (task: Task) => (typeof task.updatedAt === 'number' ? task.updatedAt : 0)

export const newestFirst = (tasks: readonly Task[]) => [...tasks].sort((a, b) => updatedAtOf(b) - updatedAtOf(a))
