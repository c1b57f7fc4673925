import { useEffect, useState } from 'react'
import { usePoll } from '../../shared/hooks/usePoll'
import { ipc } from '../../shared/ipc'
import { workflowAutomationUpdatedEvent } from '../automation/model'
import { automationBadgePollMs } from './dashboardData'

const countOf = (value: unknown) => (typeof value === 'number' && Number.isFinite(value) ? Math.max(0, Math.floor(value)) : 0)

const automationUpdated = [[window, workflowAutomationUpdatedEvent]] as const

// Number of automation rows queued or running; 0 and no polling while disabled.
// The automation event reads at once, even beside a read still out.
export function useWorkflowAutomationBadge(enabled: boolean): number {
  const [count, setCount] = useState(0)

  useEffect(() => {
    if (!enabled) setCount(0)
  }, [enabled])

  usePoll(
    enabled,
    { intervalMs: automationBadgePollMs, overlapping: true, wakeOn: automationUpdated },
    {
      read: () => ipc.countWorkflowAutomationQueuedRunningTasks(),
      onReply: (value) => setCount(countOf(value)),
      onError: () => setCount(0),
    },
  )

  return enabled ? count : 0
}
