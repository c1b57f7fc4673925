// The queued rows of one automation batch: one per picked image, all sharing
// the batch id, the configuration and a fresh node list.
import {
  freshWorkflowNodeStates,
  serializeWorkflowAutomationConfig,
  serializeWorkflowNodeStates,
  type WorkflowAutomationConfig,
  type WorkflowAutomationRow,
} from '../model'

export interface NewRowsContext {
  newId: () => string
  now: () => number
}

export const defaultNewRowsContext: NewRowsContext = {
  newId: () => crypto.randomUUID(),
  now: () => Date.now(),
}

export function buildWorkflowAutomationRows(
  config: WorkflowAutomationConfig,
  sourceImagePaths: readonly string[],
  context: NewRowsContext = defaultNewRowsContext,
): WorkflowAutomationRow[] {
  const batchId = context.newId()
  const now = context.now()
  const configJson = serializeWorkflowAutomationConfig(config)
  const nodesStateJson = serializeWorkflowNodeStates(freshWorkflowNodeStates(config))
  return sourceImagePaths.map((sourceImagePath) => ({
    id: context.newId(),
    batchId,
    sourceImagePath,
    productId: '',
    productName: '',
    productBaseImagePath: '',
    status: 'queued',
    configJson,
    nodesStateJson,
    executedNodes: 0,
    failedNodes: 0,
    errorMessage: null,
    createdAt: now,
    updatedAt: now,
  }))
}
