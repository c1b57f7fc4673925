import { useEffect, useRef } from 'react'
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
  const {
    main_image: mainImage,
    detail_image: detailImage,
    selling_point_conversion: sellingPointConversion,
    amazon_a_plus: amazonAPlus,
    main_product_video: mainProductVideo,
    spoken_commerce_video: spokenCommerceVideo,
  } = definitions
  useEffect(() => {
    if (!enabled || !token) return undefined
    const engineDeps = deps ?? defaultEngineDeps()
    const runDefinitions: WorkflowProductDefinitions = {
      main_image: mainImage,
      detail_image: detailImage,
      selling_point_conversion: sellingPointConversion,
      amazon_a_plus: amazonAPlus,
      main_product_video: mainProductVideo,
      spoken_commerce_video: spokenCommerceVideo,
    }
    return startEngineLoop({
      deps: engineDeps,
      counter: counter.current,
      onCycle: () => onCycleRef.current(),
      runRow: (row) => runWorkflowAutomationTask(row, { accessToken: token, definitions: runDefinitions }, engineDeps),
    })
  }, [enabled, token, deps, mainImage, detailImage, sellingPointConversion, amazonAPlus, mainProductVideo, spokenCommerceVideo])
}

export function WorkflowAutomationEngine(props: WorkflowAutomationEngineProps) {
  useWorkflowAutomationEngine(props)
  return null
}
