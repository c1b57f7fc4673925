// Steps every feature dialog runs to create its tasks: the checks in the
// dialog's own order, the readiness of the product, the creation of one task
// or a group, and the report to the page.
import { sanitizeSellingPointName } from '../../../../shared/features/vocabulary'
import { localizePreparationMessage } from '../../../../shared/i18n/backendMessages'
import { ipc } from '../../../../shared/ipc'
import type { JsonObject } from '../../../../shared/ipc/types'
import type { CanvasFrame, TasksCreated } from '../../../../shared/tasks/tasksCreated'

// A failed check: a translation key, or a text of the backend's own.
export interface Problem {
  key: string
  params?: Record<string, unknown>
  text?: string
}

export const problemText = (problem: Problem, t: (key: string, params?: Record<string, unknown>) => string) =>
  problem.text || t(problem.key, problem.params)

// One named check: a problem when it fails, nothing when it passes.
export type Check<C> = (context: C) => Problem | undefined

// The last path component without its extension ("/a/b.c.png" → "b.c"); a
// leading dot is part of the name.
export function fileStemOf(path: string): string {
  const name = path.replace(/\\/g, '/').split('/').pop() ?? ''
  const dot = name.lastIndexOf('.')
  return dot > 0 ? name.slice(0, dot) : name
}

// A text usable as one file-name component: the selling-point rule (48
// characters, reserved characters replaced), control characters replaced,
// and "." or ".." given the fallback.
export function safeFileStem(text: unknown, fallback: string): string {
  const cut = sanitizeSellingPointName(text, fallback)
  // eslint-disable-next-line no-control-regex
  const safe = cut.replace(/[\u0000-\u001f\u007f]/g, '_')
  return safe === '.' || safe === '..' || safe.trim() === '' ? fallback : safe
}

// The step of a check order that asks the backend whether the product is ready.
export const readinessStep = 'readiness'

export interface ReadinessKeys {
  // The call failed.
  failedKey: string
  // Not ready, and the answer gave no message.
  notReadyKey: string
}

// Why the product cannot take a task now, if it cannot.
export async function readinessProblem(productType: string, keys: ReadinessKeys): Promise<Problem | undefined> {
  let status: JsonObject
  try {
    status = await ipc.getProductPreparationStatus(productType, false)
  } catch {
    return { key: keys.failedKey }
  }
  if (status?.status === 'ready') return undefined
  const message = typeof status?.message === 'string' ? localizePreparationMessage(status.message).trim() : ''
  return message ? { key: keys.notReadyKey, text: message } : { key: keys.notReadyKey }
}

// The first problem of a dialog's check order, where the readiness step
// (asked only when every check before it passed) may stand anywhere.
export async function firstSubmitProblem<C, N extends string>(
  checks: Record<N, Check<C>>,
  order: readonly (N | typeof readinessStep)[],
  context: C,
  readiness: () => Promise<Problem | undefined>,
): Promise<Problem | undefined> {
  for (const name of order) {
    const problem = name === readinessStep ? await readiness() : checks[name as N](context)
    if (problem) return problem
  }
  return undefined
}

export interface CreatedTasks {
  rootTaskId: string
  childIds: string[]
}

// A task group with one child per input, however many there are.
export async function createTaskGroupOf(productType: string, inputs: JsonObject[], accessToken: string): Promise<CreatedTasks> {
  const group = await ipc.createTaskGroup(productType, inputs, accessToken)
  return { rootTaskId: group.root.id, childIds: group.children.map((child) => child.id) }
}

// One input makes a single task; more make a group with one child per input.
export async function createFeatureTasks(productType: string, inputs: JsonObject[], accessToken: string): Promise<CreatedTasks> {
  if (inputs.length > 1) return createTaskGroupOf(productType, inputs, accessToken)
  const task = await ipc.createTask(productType, inputs[0], accessToken)
  return { rootTaskId: task.id, childIds: [task.id] }
}

// The page's record: one child per created task, captioned by its index.
export function tasksCreatedOf(
  created: CreatedTasks,
  captionOf: (index: number) => string,
  placeholderFrame?: CanvasFrame | null,
): TasksCreated {
  return {
    rootTaskId: created.rootTaskId,
    children: created.childIds.map((taskId, index) => ({ taskId, typeLabel: captionOf(index) })),
    ...(placeholderFrame ? { placeholderFrame } : {}),
  }
}

// A thrown text as is, an error's message, else its text form; trimmed, the
// fallback when empty.
export function errorMessageOf(error: unknown, fallback: string): string {
  const text = typeof error === 'string' ? error : error instanceof Error ? error.message : error == null ? '' : String(error)
  return text.trim() || fallback
}

// An error object's message; anything else (a backend's text included) gives
// the fallback.
export const errorObjectMessageOf = (error: unknown, fallback: string): string =>
  error instanceof Error && error.message ? error.message : fallback

export interface GroupPoints {
  // The price of one task and the number of tasks.
  per: number
  count: number
  balance: number
}

// n tasks at one price each: a problem when n × price exceeds the balance.
export function groupPointsProblem({ per, count, balance }: GroupPoints): Problem | undefined {
  const total = per * count
  return total > balance ? { key: 'productWorkspace.shared.mainSetPointsInsufficient', params: { total, count, per, balance } } : undefined
}

// What the dialogs that create one task per chosen item check before it.
export interface ItemGroupSubmitContext extends GroupPoints {
  token: string
  definitionLoaded: boolean
  // Every chosen item has a prompt.
  complete: boolean
  picture: string
}

export interface ItemGroupCheckKeys {
  token: string
  definition: string
  content: string
  selection: string
}

type ItemGroupCheck = 'token' | 'definition' | 'content' | 'picture' | 'selection' | 'points'

export function itemGroupChecks(keys: ItemGroupCheckKeys): Record<ItemGroupCheck, Check<ItemGroupSubmitContext>> {
  return {
    token: (c) => (c.token ? undefined : { key: keys.token }),
    definition: (c) => (c.definitionLoaded ? undefined : { key: keys.definition }),
    content: (c) => (c.complete ? undefined : { key: keys.content }),
    picture: (c) => (c.picture ? undefined : { key: 'productWorkspace.shared.missingProductImage' }),
    selection: (c) => (c.count > 0 ? undefined : { key: keys.selection }),
    points: groupPointsProblem,
  }
}

export const itemGroupCheckOrder = ['token', 'definition', 'content', 'picture', 'selection', readinessStep, 'points'] as const
