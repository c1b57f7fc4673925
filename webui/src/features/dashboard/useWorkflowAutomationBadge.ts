import { useEffect, useState } from 'react'
import { ipc } from '../../shared/ipc'
import { automationBadgePollMs, automationUpdatedEvent } from './dashboardData'

const countOf = (value: unknown) => (typeof value === 'number' && Number.isFinite(value) ? Math.max(0, Math.floor(value)) : 0)

// Number of automation rows queued or running; 0 and no polling while disabled.
export function useWorkflowAutomationBadge(enabled: boolean): number {
  const [count, setCount] = useState(0)

  useEffect(() => {
    if (!enabled) {
      setCount(0)
      return
    }
    let alive = true
    const read = () => {
      ipc
        .countWorkflowAutomationQueuedRunningTasks()
        .then((value) => alive && setCount(countOf(value)))
        .catch(() => alive && setCount(0))
    }
    read()
    const timer = setInterval(read, automationBadgePollMs)
    window.addEventListener(automationUpdatedEvent, read)
    return () => {
      alive = false
      clearInterval(timer)
      window.removeEventListener(automationUpdatedEvent, read)
    }
  }, [enabled])

  return enabled ? count : 0
}
