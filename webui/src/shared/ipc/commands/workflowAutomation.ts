import type { CommandCall } from '../commandCall'
import type { JsonObject, WorkflowAutomationTaskRow } from '../types'

function normalizeAutomationRow(row: unknown): WorkflowAutomationTaskRow {
  const record = (row ?? {}) as JsonObject
  return {
    ...record,
    productName: (record.productName as string | null | undefined) ?? '',
    productBaseImagePath: (record.productBaseImagePath as string | null | undefined) ?? '',
  } as WorkflowAutomationTaskRow
}

export function workflowAutomationCommands({ call, withPayload, done }: CommandCall) {
  return {
    listWorkflowAutomationTasks: async () => {
      const rows = await call<unknown[]>('list_workflow_automation_tasks')
      return (Array.isArray(rows) ? rows : []).map(normalizeAutomationRow)
    },
    countWorkflowAutomationQueuedRunningTasks: async () => {
      const count = await call<unknown>('count_workflow_automation_queued_running_tasks')
      return typeof count === 'number' && Number.isFinite(count) ? Math.max(0, Math.floor(count)) : 0
    },
    createWorkflowAutomationTasks: (tasks: JsonObject[]) => done(withPayload('create_workflow_automation_tasks', { tasks })),
    getWorkflowAutomationTask: async (id: string) => {
      const row = await withPayload<unknown>('get_workflow_automation_task', { id })
      return row == null ? null : normalizeAutomationRow(row)
    },
    updateWorkflowAutomationTask: (task: JsonObject) => done(withPayload('update_workflow_automation_task', { task })),
    tryClaimWorkflowAutomationTask: async () => {
      const row = await call<unknown>('try_claim_workflow_automation_task')
      return row == null ? null : normalizeAutomationRow(row)
    },
  }
}
