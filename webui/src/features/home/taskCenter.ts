import { useEffect, useState } from 'react'
import { ipc } from '../../shared/ipc'
import type { Task } from '../../shared/ipc/types'
import { isImagePath } from '../../shared/media/mediaFiles'
import { taskInputPath } from '../../shared/tasks/taskRecords'
import type { TaskSummaryCounts } from '../dashboard/dashboardData'

export const thumbnailExtensions = ['png', 'jpg', 'jpeg', 'webp', 'gif', 'bmp', 'svg']

// The task figures as the top bar reads them (all 0 while none is loaded).
export interface TopBarSummary {
  total: number
  completed: number
  running: number
  queued: number
  pending: number
  failed: number
}

export function topBarSummary(counts: TaskSummaryCounts | null | undefined): TopBarSummary {
  return {
    total: counts?.total ?? 0,
    completed: counts?.success ?? 0,
    running: counts?.running ?? 0,
    queued: counts?.queued ?? 0,
    pending: counts?.pending ?? 0,
    failed: counts?.failed ?? 0,
  }
}

export const taskCenterBadgeCount = (summary: TopBarSummary) => summary.running + summary.queued + summary.pending

export const thumbnailCandidates = (tasks: readonly Task[]) =>
  tasks.map(taskInputPath).filter((path): path is string => isImagePath(path))

// Input images the backend confirmed as existing files; an answer for a list
// that has since changed is dropped.
export function useConfirmedThumbnails(tasks: readonly Task[]): ReadonlySet<string> {
  const [confirmed, setConfirmed] = useState<ReadonlySet<string>>(new Set())
  useEffect(() => {
    const paths = thumbnailCandidates(tasks)
    if (paths.length === 0) {
      setConfirmed(new Set())
      return
    }
    let current = true
    ipc
      .validateTaskFiles(paths, thumbnailExtensions)
      .then((entries) => {
        if (current) setConfirmed(new Set((Array.isArray(entries) ? entries : []).map((entry) => entry.path)))
      })
      .catch(() => {
        if (current) setConfirmed(new Set())
      })
    return () => {
      current = false
    }
  }, [tasks])
  return confirmed
}
