// Backend steps shared by the same-style dialogs: the readiness check and the
// creation of one task or a task group.
import { localizePreparationMessage } from '../../shared/i18n/backendMessages'
import type { Translate } from '../../shared/i18n/instance'
import { ipc } from '../../shared/ipc'
import type { JsonObject } from '../../shared/ipc/types'
import { toast } from 'sonner'
import type { Problem, SameStyleWorkspaceContext } from './sameStyle'

// Answers the toast text when the product cannot take a task now.
async function readinessProblem(productType: string, notReadyKey: string, t: Translate): Promise<string | undefined> {
  let status: JsonObject
  try {
    status = await ipc.getProductPreparationStatus(productType)
  } catch {
    return t('inspirationPage.prepStatusFailed')
  }
  if (status?.status === 'ready') return undefined
  const message = typeof status?.message === 'string' ? localizePreparationMessage(status.message) : ''
  return message || t(notReadyKey)
}

interface CreatedTasks {
  rootTaskId: string
  childIds: string[]
}

async function createTasks(productType: string, inputs: JsonObject[], accessToken: string): Promise<CreatedTasks> {
  if (inputs.length > 1) {
    const group = await ipc.createTaskGroup(productType, inputs, accessToken)
    return { rootTaskId: group.root.id, childIds: group.children.map((child) => child.id) }
  }
  const task = await ipc.createTask(productType, inputs[0], accessToken)
  return { rootTaskId: task.id, childIds: [task.id] }
}

function creationFailureText(error: unknown, t: Translate): string {
  const text = error instanceof Error ? error.message : typeof error === 'string' ? error : error == null ? '' : String(error)
  return text.trim() || t('inspirationPage.createTaskFailed')
}

export const problemText = (problem: Problem, t: Translate) => t(problem.key, problem.params)

export interface SameStyleSubmit {
  productType: string
  notReadyKey: string
  token: string
  workspace?: SameStyleWorkspaceContext
  // Canvas caption of each created task in a workspace.
  typeLabelKey: string
  tasksCreatedKey: string
  taskCreatedKey: string
  onTaskCreated?: (rootTaskId: string) => void
  close: () => void
  t: Translate
}

// Readiness, creation and the report of one submit; every failure is a toast
// and leaves the dialog open.
export async function submitSameStyle(inputsOf: () => JsonObject[], s: SameStyleSubmit): Promise<void> {
  const { t, workspace } = s
  try {
    const notReady = await readinessProblem(s.productType, s.notReadyKey, t)
    if (notReady) {
      toast.error(notReady)
      return
    }
    const inputs = inputsOf()
    const created = await createTasks(s.productType, inputs, s.token)
    if (workspace) {
      workspace.onTasksCreated({
        rootTaskId: created.rootTaskId,
        children: created.childIds.map((taskId) => ({ taskId, typeLabel: t(s.typeLabelKey) })),
        placeholderFrame: workspace.getPlaceholderFrame?.(),
      })
      toast.success(t('inspirationPage.taskCreatedSuccess'))
    } else {
      toast.success(inputs.length > 1 ? t(s.tasksCreatedKey, { count: inputs.length }) : t(s.taskCreatedKey))
      s.onTaskCreated?.(created.rootTaskId)
    }
    s.close()
  } catch (error) {
    toast.error(creationFailureText(error, t))
  }
}
