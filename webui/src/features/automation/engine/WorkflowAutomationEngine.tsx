import { useEffect, useRef } from 'react'
import { generationNodeKeys } from '../model'
import type { EngineDeps, WorkflowProductDefinitions } from './deps'
import { defaultEngineDeps } from './defaultDeps'
import { startEngineLoop } from './loop'
import { runWorkflowAutomationTask } from './runTask'

export interface WorkflowAutomationEngineProps {
  accessToken: string | null | undefined
  enabled: boolean
  definitions: WorkflowProductDefinitions
  // Run after every finished row (points balance, home task header).
  onCycle: () => void
  deps?: EngineDeps
}

// Claims and runs automation rows while enabled with a token; restarts when
// the token, the switch or a definition changes.
export function useWorkflowAutomationEngine({ accessToken, enabled, definitions, onCycle, deps }: WorkflowAutomationEngineProps) {
  const counter = useRef({ running: 0 })
  const onCycleRef = useRef(onCycle)
  useEffect(() => {
    onCycleRef.current = onCycle
  }, [onCycle])
  const token = (accessToken ?? '').trim()
  useEffect(() => {
    if (!enabled || !token) return undefined
    const engineDeps = deps ?? defaultEngineDeps()
    return startEngineLoop({
      deps: engineDeps,
      counter: counter.current,
      onCycle: () => onCycleRef.current(),
      runRow: (row) => runWorkflowAutomationTask(row, { accessToken: token, definitions }, engineDeps),
    })
    // eslint-disable-next-line react-hooks/exhaustive-deps -- the loop restarts when one of the six definitions changes, not the record holding them
  }, [enabled, token, deps, ...generationNodeKeys.map((key) => definitions[key])])
}

export function WorkflowAutomationEngine(props: WorkflowAutomationEngineProps) {
  useWorkflowAutomationEngine(props)
  return null
}
