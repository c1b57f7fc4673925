// Pure rules of the task records page: the page query, paging, row sets and
// the file paths the detail dialog can reveal.
import { describeFailure, type DescribedFailure } from '../../shared/i18n/backendMessages'
import type { IpcClient } from '../../shared/ipc/client'
import type { Task } from '../../shared/ipc/types'
import { isGroupRoot } from '../../shared/tasks/taskRecords'

export const pageSizeStorageKey = 'velmora.records.pageSize'
export const pageSizes = [10, 20, 50, 100] as const
export const defaultPageSize = 10

export const statusOptions = [
  { value: 'all', labelKey: 'task.records.allStatus' },
  { value: 'pending', labelKey: 'task.status.pending' },
  { value: 'queued', labelKey: 'task.status.queued' },
  { value: 'running', labelKey: 'task.status.running' },
  { value: 'success', labelKey: 'task.status.success' },
  { value: 'failed', labelKey: 'task.status.failed' },
  { value: 'canceled', labelKey: 'task.status.canceled' },
  { value: 'partial_success', labelKey: 'task.status.partialSuccess' },
] as const

export type StorageLike = Pick<Storage, 'getItem' | 'setItem'>

export function isPageSize(value: number): boolean {
  return (pageSizes as readonly number[]).includes(value)
}

export function readStoredPageSize(storage: StorageLike | undefined): number {
  try {
    const stored = Number(storage?.getItem(pageSizeStorageKey))
    return isPageSize(stored) ? stored : defaultPageSize
  } catch {
    return defaultPageSize
  }
}

export function storePageSize(storage: StorageLike | undefined, size: number): void {
  try {
    storage?.setItem(pageSizeStorageKey, String(size))
  } catch {
    // A full or blocked storage only loses the preference.
  }
}

const dayPattern = /^(\d{4})-(\d{2})-(\d{2})$/

// A "yyyy-MM-dd" text naming a real calendar day, read as local time.
export function parseDay(text: string): Date | undefined {
  const match = dayPattern.exec(text)
  if (!match) return undefined
  const [year, month, day] = [Number(match[1]), Number(match[2]), Number(match[3])]
  const date = new Date(year, month - 1, day)
  const real = date.getFullYear() === year && date.getMonth() === month - 1 && date.getDate() === day
  return real ? date : undefined
}

export function formatDay(date: Date): string {
  const pad = (value: number) => String(value).padStart(2, '0')
  return `${date.getFullYear()}-${pad(date.getMonth() + 1)}-${pad(date.getDate())}`
}

function localMs(day: string, time: string): number | undefined {
  if (!parseDay(day)) return undefined
  const ms = new Date(`${day}T${time}`).getTime()
  return Number.isFinite(ms) ? ms : undefined
}

export interface RecordsFilters {
  status: string
  createdFrom: string
  createdTo: string
  search: string
}

export type TasksPageQuery = Parameters<IpcClient['listTasksPage']>[0]

export function buildPageQuery(page: number, pageSize: number, filters: RecordsFilters): TasksPageQuery {
  const fileQuery = filters.search.trim()
  return {
    offset: (page - 1) * pageSize,
    limit: pageSize,
    statusFilter: filters.status === 'all' ? undefined : filters.status,
    createdFromMs: filters.createdFrom ? localMs(filters.createdFrom, '00:00:00') : undefined,
    createdToMs: filters.createdTo ? localMs(filters.createdTo, '23:59:59.999') : undefined,
    fileQuery: fileQuery === '' ? undefined : fileQuery,
  }
}

export function filtersActive(filters: RecordsFilters): boolean {
  return filters.search.trim() !== '' || filters.status !== 'all' || filters.createdFrom !== '' || filters.createdTo !== ''
}

export function pageCountOf(total: number, pageSize: number): number {
  return Math.max(1, Math.ceil(total / pageSize))
}

// The go-to field: undefined when the text is no number at all.
export function parseJumpPage(text: string, pageCount: number): number | undefined {
  const trimmed = text.trim()
  if (trimmed === '') return undefined
  const value = Math.floor(Number(trimmed))
  if (!Number.isFinite(value)) return undefined
  return Math.min(pageCount, Math.max(1, value))
}

export type ChildrenByRoot = Readonly<Record<string, readonly Task[]>>

export interface RecordRow {
  task: Task
  child: boolean
}

// The table's rows: each open group root is followed by its loaded children.
export function buildRows(tasks: readonly Task[], expanded: ReadonlySet<string>, children: ChildrenByRoot): RecordRow[] {
  const rows: RecordRow[] = []
  for (const task of tasks) {
    rows.push({ task, child: false })
    if (!expanded.has(task.id)) continue
    for (const child of children[task.id] ?? []) rows.push({ task: child, child: true })
  }
  return rows
}

// A group root stands for its loaded children too, open or not.
export function rowIdSet(task: Task, children: ChildrenByRoot): string[] {
  if (!isGroupRoot(task)) return [task.id]
  return [task.id, ...(children[task.id] ?? []).map((child) => child.id)]
}

export function pageRowIds(rows: readonly RecordRow[], children: ChildrenByRoot): string[] {
  const ids = new Set<string>()
  for (const row of rows) for (const id of row.child ? [row.task.id] : rowIdSet(row.task, children)) ids.add(id)
  return [...ids]
}

export type CheckState = 'checked' | 'mixed' | 'unchecked'

export function checkStateOf(ids: readonly string[], selected: ReadonlySet<string>): CheckState {
  const count = ids.filter((id) => selected.has(id)).length
  if (count === 0) return 'unchecked'
  return count === ids.length ? 'checked' : 'mixed'
}

export const isCancelable = (task: Pick<Task, 'status'>) => task.status === 'pending' || task.status === 'queued'

export function cancelCandidates(rows: readonly RecordRow[], selected: ReadonlySet<string>): string[] {
  return rows.filter((row) => selected.has(row.task.id) && isCancelable(row.task)).map((row) => row.task.id)
}

export interface CancelOutcome {
  canceled: number
  skipped: number
}

// Cancels one task after another, re-reading each row just before its call
// because the regular re-queries may have moved it on meanwhile.
export async function cancelOneByOne(
  ids: readonly string[],
  currentTask: (id: string) => Task | undefined,
  cancel: (id: string) => Promise<unknown>,
): Promise<CancelOutcome> {
  const outcome = { canceled: 0, skipped: 0 }
  for (const id of ids) {
    const task = currentTask(id)
    if (!task || !isCancelable(task)) {
      outcome.skipped += 1
      continue
    }
    try {
      await cancel(id)
      outcome.canceled += 1
    } catch {
      outcome.skipped += 1
    }
  }
  return outcome
}

// Points shown for a task: nothing for a local task or one whose points were not debited.
export function taskPointsShown(task: Pick<Task, 'executorType' | 'input' | 'pointsSpent'>): number {
  if (task.executorType !== 'cloud' || task.input?.__cloudPointsDebited === false) return 0
  return task.pointsSpent ?? 0
}

// Whether the task's points were charged: the cloud holds it or a debit is
// recorded. Until then its points are a price, not points used.
export function taskPointsCharged(task: Pick<Task, 'executorType' | 'input' | 'output'>): boolean {
  if (task.executorType !== 'cloud') return false
  const remoteId = task.output?.cloudTaskId
  return (remoteId !== undefined && remoteId !== null) || task.input?.__cloudPointsDebited === true
}

export const isFailedTask = (task: Pick<Task, 'status'>) => task.status === 'failed'

// Why a task failed, from its stored error: a known backend text in the UI
// language, an unknown one under `heading`; nothing without an error.
export function taskFailure(task: Pick<Task, 'error'>, heading: string): DescribedFailure | undefined {
  const error = typeof task.error === 'string' ? task.error.trim() : ''
  return error === '' ? undefined : describeFailure(error, heading)
}

// The output line of the detail dialog: the result file, else the output's
// message (never for a failed task, whose message only told of its submission).
export function taskOutputText(task: Pick<Task, 'status' | 'output'>, outputPath: string | undefined): string | undefined {
  if (outputPath !== undefined) return outputPath
  const message = task.output?.message
  return !isFailedTask(task) && typeof message === 'string' && message.trim() !== '' ? message : undefined
}

// A path the detail dialog offers to reveal: a local file, not a web address.
export function isRevealablePath(text: string | undefined): text is string {
  const trimmed = (text ?? '').trim()
  return trimmed !== '' && !/^https?:\/\//i.test(trimmed) && /[/\\]/.test(trimmed)
}

// The folder to open when revealing a file failed; none without a separator
// after the first character.
export function parentFolderOf(path: string): string | undefined {
  const bare = path.trim().replace(/[/\\]+$/, '')
  const at = Math.max(bare.lastIndexOf('/'), bare.lastIndexOf('\\'))
  return at > 0 ? bare.slice(0, at) : undefined
}

// Trimmed text of a failure: an error's message or the rejected text itself.
export function failureText(error: unknown): string {
  const text = error instanceof Error ? error.message : String(error ?? '')
  return text.trim()
}

// Shows a file in the file manager; when that fails, opens its folder instead.
export async function revealOrOpenFolder(
  path: string,
  reveal: (path: string) => Promise<unknown>,
  openFolder: (folder: string) => Promise<unknown>,
): Promise<void> {
  try {
    await reveal(path)
  } catch (error) {
    const folder = parentFolderOf(path)
    if (folder === undefined) throw error
    await openFolder(folder)
  }
}
