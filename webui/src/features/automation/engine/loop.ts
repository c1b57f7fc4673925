import { startPoll } from '../../../shared/hooks/usePoll'
import { toWorkflowAutomationRow, type WorkflowAutomationRow } from '../model'
import type { EngineDeps } from './deps'

export const maxRunningRows = 2
export const claimIntervalMs = 1600

export interface EngineLoopOptions {
  deps: EngineDeps
  // Rows running under this engine, claims in progress included; owned by
  // the caller so that it outlives a restart of the loop.
  counter: { running: number }
  runRow: (row: WorkflowAutomationRow) => Promise<void>
  onCycle: () => void
}

// Claims rows (two at most) at once, every 1600 ms and after each finished
// row; returns the stop function. Passes may overlap, the counter keeps the
// limit. Rows already running go on to their end.
export function startEngineLoop(o: EngineLoopOptions): () => void {
  let stopped = false
  const finished = () => {
    o.counter.running -= 1
    try {
      o.onCycle()
    } catch {
      // A failed refresh of the shell must not stop the claims.
    }
    o.deps.notifyUpdated()
    claims.tick()
  }
  const pass = async (): Promise<void> => {
    while (!stopped && o.counter.running < maxRunningRows) {
      o.counter.running += 1
      let claimed: Awaited<ReturnType<EngineDeps['ipc']['tryClaimWorkflowAutomationTask']>> = null
      try {
        claimed = await o.deps.ipc.tryClaimWorkflowAutomationTask()
      } catch {
        claimed = null
      }
      if (!claimed) {
        o.counter.running -= 1
        return
      }
      // A claimed row runs even when the loop stopped meanwhile: the backend
      // already marked it running.
      void o
        .runRow(toWorkflowAutomationRow(claimed))
        .catch(() => undefined)
        .finally(finished)
    }
  }
  const claims = startPoll({ intervalMs: claimIntervalMs, overlapping: true }, { read: pass })
  return () => {
    stopped = true
    claims.stop()
  }
}
