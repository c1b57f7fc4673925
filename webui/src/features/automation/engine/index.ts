import type { EngineDeps } from './deps'
import { defaultEngineDeps } from './defaultDeps'
import { retryWorkflowAutomationNode as retryWith, type RetryNodeOptions } from './runTask'

export { WorkflowAutomationEngine, useWorkflowAutomationEngine, type WorkflowAutomationEngineProps } from './WorkflowAutomationEngine'
export { workflowDefinitionsFromCatalog, type EngineDeps, type WorkflowProductDefinitions } from './deps'
export { runWorkflowAutomationTask, type RetryNodeOptions } from './runTask'
// Other writers of a product's snapshot can share the engine's per-product queue.
export { withProductLock } from './productLock'

// The page's node retry; rejects with the refusal text as an Error.
export function retryWorkflowAutomationNode(options: RetryNodeOptions, deps: EngineDeps = defaultEngineDeps()): Promise<void> {
  return retryWith(options, deps)
}
