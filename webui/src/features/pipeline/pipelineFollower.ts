// Creates the precise-analysis task once a pipeline pre-analysis task has
// succeeded, exactly once per pre-analysis task for the whole run of the UI.
import { toast } from 'sonner'
import { localizeBackendError } from '../../shared/i18n/backendMessages'
import { t } from '../../shared/i18n/instance'
import { ipc, type IpcClient } from '../../shared/ipc'
import type { Task } from '../../shared/ipc/types'
import { taskPrimaryOutputPath } from '../../shared/tasks/taskRecords'
import {
  belongsToProductFolder,
  buildPreciseAnalysisInput,
  findPreciseTask,
  isPipelinePreTask,
  isTerminalStatus,
  preTaskIdOfPrecise,
  preciseAnalysisProductType,
  readPipelineContext,
} from './pipelineInput'

export const missingHandOverError = '预分析任务缺少流水线接续信息，无法创建精确分析任务。'
export const stillCreatingError = '精确分析任务正在创建中，请稍候在任务列表查看。'
export const missingPreOutputError = '未找到预分析输出的已替换逐帧参考图路径。'

export const followIntervalMs = 12000
export const terminalPollIntervalMs = 5000
const claimedWaitAttempts = 40
const claimedWaitIntervalMs = 500

// Pre-analysis tasks carry the pipeline mark and precise tasks the id of their
// pre-analysis task, under keys holding this word: a search for it answers, in
// list order, every task a pass looks at without the rest of the list.
export const pipelineTaskSearch = 'pipeline'
const searchPageLimit = 10000
// A pass searches the tasks created since this long before the newest task
// the previous pass saw, so a task stored a little after its creation time is
// not missed.
const searchOverlapMs = 60000

export interface PreciseTaskCreated {
  preciseTaskId: string
  preTaskId: string
  productOutputDir: string
}

export interface FollowOptions {
  accessToken: string
  // Only the pipelines whose results go to this product folder.
  productDir?: string
  onBusyChange?: (busy: boolean, preTaskId: string) => void
  onCreated?: (created: PreciseTaskCreated) => void
}

export interface PipelineFollowerDeps {
  ipc: Pick<IpcClient, 'listTasksRecent' | 'listTasksPage' | 'getTask' | 'createTask'>
  translate: (key: string, params?: Record<string, unknown>) => string
  // Tells the user; the id lets repeated reports of one task replace each other.
  notifyError: (message: string, id: string) => void
  sleep?: (ms: number) => Promise<void>
}

// A rejected create_task; the claim has been released so a later pass retries.
export class PreciseTaskCreationFailed extends Error {
  constructor(readonly detail: unknown) {
    super(detail instanceof Error ? detail.message : String(detail))
    this.name = 'PreciseTaskCreationFailed'
  }
}

const defaultSleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms))

export function createPipelineFollower(deps: PipelineFollowerDeps) {
  const sleep = deps.sleep ?? defaultSleep
  // Pre-analysis tasks being followed now, and those whose precise task was or
  // is being created. Shared by every caller of this follower.
  const inFlight = new Set<string>()
  const claimed = new Set<string>()

  // What earlier passes found, shared like the sets: the pipeline pre-analysis
  // tasks without a precise task so far, those that have one (a task is never
  // deleted), and the creation time from which the next pass searches (none:
  // it searches every task).
  const waiting = new Set<string>()
  const continued = new Set<string>()
  let searchFromMs: number | undefined

  // The top-level tasks whose file, name or input holds the text, in list order.
  async function searchTasks(fileQuery: string, createdFromMs?: number): Promise<Task[]> {
    const tasks: Task[] = []
    for (;;) {
      const page = await deps.ipc.listTasksPage({ offset: tasks.length, limit: searchPageLimit, fileQuery, createdFromMs })
      tasks.push(...page.tasks)
      if (page.tasks.length === 0 || tasks.length >= page.total) return tasks
    }
  }

  // A precise task is created after its pre-analysis task, so the tasks
  // created before that one need not be searched.
  async function findPreciseOf(preTask: Task): Promise<Task | undefined> {
    return findPreciseTask(await searchTasks(preTask.id, preTask.createdAt), preTask.id)
  }

  // The tasks of the whole list that a pass can act on, in list order: the
  // pipeline tasks created since the previous search, and the waiting
  // pre-analysis tasks, read again unless a run follows or has claimed them.
  // Every other pipeline task is a precise task or has one.
  async function pipelineTasks(): Promise<Task[]> {
    const newest = (await deps.ipc.listTasksRecent(1))[0]?.createdAt
    const found = await searchTasks(pipelineTaskSearch, searchFromMs)
    const foundIds = new Set(found.map((task) => task.id))
    const rereadIds = [...waiting].filter((id) => !foundIds.has(id) && !inFlight.has(id) && !claimed.has(id))
    const reread = await Promise.all(rereadIds.map((id) => deps.ipc.getTask(id)))
    rereadIds.forEach((id, index) => {
      if (!reread[index]) waiting.delete(id)
    })
    const tasks = [...found, ...reread.filter((task) => task !== null)].sort((a, b) => (b.createdAt ?? 0) - (a.createdAt ?? 0))
    for (const task of tasks) {
      const preTaskId = preTaskIdOfPrecise(task)
      if (preTaskId === undefined) continue
      continued.add(preTaskId)
      waiting.delete(preTaskId)
    }
    for (const task of tasks) {
      if (isPipelinePreTask(task) && !continued.has(task.id)) waiting.add(task.id)
      else waiting.delete(task.id)
    }
    if (newest !== undefined) searchFromMs = Math.max(searchFromMs ?? -Infinity, newest - searchOverlapMs)
    return tasks
  }

  // The backend's sync monitor brings every unfinished cloud task up to date
  // every 5 s, so reading the task is enough.
  async function waitForTerminalTask(taskId: string): Promise<Task> {
    for (;;) {
      const task = await deps.ipc.getTask(taskId)
      if (task && isTerminalStatus(task.status)) return task
      await sleep(terminalPollIntervalMs)
    }
  }

  async function waitForPreciseCreatedElsewhere(preTask: Task, productOutputDir: string) {
    const preTaskId = preTask.id
    for (let attempt = 1; attempt <= claimedWaitAttempts; attempt += 1) {
      const precise = await findPreciseOf(preTask)
      if (precise) return { preciseTaskId: precise.id, preTaskId, productOutputDir }
      if (attempt < claimedWaitAttempts) await sleep(claimedWaitIntervalMs)
    }
    throw new Error(stillCreatingError)
  }

  async function createPreciseAnalysisTask(preTask: Task, accessToken: string): Promise<PreciseTaskCreated> {
    const context = readPipelineContext(preTask)
    if (!context) throw new Error(missingHandOverError)
    const preTaskId = preTask.id
    const productOutputDir = context.productOutputDir
    if (claimed.has(preTaskId)) return waitForPreciseCreatedElsewhere(preTask, productOutputDir)
    claimed.add(preTaskId)

    const existing = await findPreciseOf(preTask)
    if (existing) return { preciseTaskId: existing.id, preTaskId, productOutputDir }

    const image = taskPrimaryOutputPath(preTask)?.trim()
    if (!image) throw new Error(missingPreOutputError)
    const input = buildPreciseAnalysisInput(
      preTask,
      context,
      image,
      deps.translate('productWorkspace.features.videoProductPreciseReplace'),
    )
    try {
      const created = await deps.ipc.createTask(preciseAnalysisProductType, input, accessToken)
      return { preciseTaskId: created.id, preTaskId, productOutputDir }
    } catch (error) {
      claimed.delete(preTaskId)
      throw new PreciseTaskCreationFailed(error)
    }
  }

  function reportCreationFailure(preTaskId: string, failure: PreciseTaskCreationFailed) {
    const detail = localizeBackendError(failure.detail, deps.translate('pipeline.unknownError'))
    deps.notifyError(deps.translate('pipeline.preciseCreateFailed', { error: detail }), `precise-pipeline-${preTaskId}`)
  }

  async function followPrePipelineTask(preTask: Task, tasks: readonly Task[], accessToken: string, options: FollowOptions) {
    const id = preTask.id
    if (findPreciseTask(tasks, id) || inFlight.has(id) || claimed.has(id)) return
    const context = readPipelineContext(preTask)
    if (!context) return
    if (options.productDir !== undefined && !belongsToProductFolder(preTask, context, options.productDir)) return

    inFlight.add(id)
    options.onBusyChange?.(true, id)
    try {
      const ended = isTerminalStatus(preTask.status) ? preTask : await waitForTerminalTask(id)
      if (ended.status !== 'success') return
      const created = await createPreciseAnalysisTask(ended, accessToken)
      options.onCreated?.(created)
    } catch (failure) {
      // Other failures are retried by a later pass, or cannot be mended by one.
      if (failure instanceof PreciseTaskCreationFailed) reportCreationFailure(id, failure)
    } finally {
      inFlight.delete(id)
      options.onBusyChange?.(false, id)
    }
  }

  async function followPrecisePipelines(options: FollowOptions): Promise<void> {
    const accessToken = options.accessToken.trim()
    if (!accessToken) return
    const tasks = await pipelineTasks()
    for (const task of tasks) {
      if (isPipelinePreTask(task)) await followPrePipelineTask(task, tasks, accessToken, options)
    }
  }

  return { followPrecisePipelines, followPrePipelineTask, waitForTerminalTask, createPreciseAnalysisTask }
}

export type PipelineFollower = ReturnType<typeof createPipelineFollower>

// The one follower of the UI: the App's periodic runs and the workspace page
// share its sets.
export const { followPrecisePipelines, followPrePipelineTask, waitForTerminalTask, createPreciseAnalysisTask } =
  createPipelineFollower({
    ipc,
    translate: (key, params) => t(key, params),
    notifyError: (message, id) => {
      toast.error(message, { id })
    },
  })
