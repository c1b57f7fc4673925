// Pure rules of the automation list: page size, paging, names, search,
// thumbnails and which nodes may be re-run.
import { pathBaseName, toAssetUrlVersioned } from '../../../shared/tasks/taskRecords'
import {
  workflowRowStatuses,
  type WorkflowAutomationRow,
  type WorkflowNodeKey,
  type WorkflowNodeState,
  type WorkflowNodeStatus,
} from '../model'

type Translate = (key: string, params?: Record<string, unknown>) => string

export const pageSizeStorageKey = 'velmora.workflowAutomation.pageSize'
export const pageSizes = [10, 20, 50, 100] as const
export const defaultPageSize = 20

export const statusFilters = ['all', ...workflowRowStatuses] as const
export type StatusFilter = (typeof statusFilters)[number]

// The library product as far as the list shows it.
export interface LibraryProductInfo {
  id?: string
  name?: string | null
  baseImagePath?: string | null
  updatedAt?: number | null
}

// Absent key: not looked up yet; null: looked up and not found.
export type LibraryLookup = Readonly<Record<string, LibraryProductInfo | null>>

type StorageLike = Pick<Storage, 'getItem' | 'setItem'>

function localStorageOrNull(): StorageLike | null {
  try {
    return window.localStorage
  } catch {
    return null
  }
}

export function readStoredPageSize(storage: StorageLike | null = localStorageOrNull()): number {
  try {
    const stored = Number(storage?.getItem(pageSizeStorageKey))
    return (pageSizes as readonly number[]).includes(stored) ? stored : defaultPageSize
  } catch {
    return defaultPageSize
  }
}

export function storePageSize(size: number, storage: StorageLike | null = localStorageOrNull()): void {
  try {
    storage?.setItem(pageSizeStorageKey, String(size))
  } catch {
    // The choice still holds for this visit.
  }
}

export function pageCount(matching: number, pageSize: number): number {
  return Math.max(1, Math.ceil(matching / pageSize))
}

export function clampPage(page: number, pages: number): number {
  return Math.min(Math.max(1, page), pages)
}

const trimmed = (text: string | null | undefined) => (text ?? '').trim()

export function sourceFileName(row: Pick<WorkflowAutomationRow, 'sourceImagePath'>): string {
  return pathBaseName(row.sourceImagePath)
}

export function rowDisplayName(row: WorkflowAutomationRow, lookup: LibraryLookup, t: Translate): string {
  const ownName = trimmed(row.productName)
  if (ownName) return ownName
  const productId = trimmed(row.productId)
  const product = productId ? lookup[productId] : undefined
  const libraryName = trimmed(product?.name)
  if (libraryName) return libraryName
  if (productId && product === undefined) return t('workflowAutomation.loadingProductInfo')
  if (productId && product === null) return t('workflowAutomation.productDeleted')
  const source = sourceFileName(row) || row.sourceImagePath || '—'
  return t('workflowAutomation.pendingImport', { source })
}

export function filterRows(
  rows: readonly WorkflowAutomationRow[],
  lookup: LibraryLookup,
  status: StatusFilter,
  search: string,
  t: Translate,
): WorkflowAutomationRow[] {
  const query = search.trim().toLowerCase()
  return rows.filter((row) => {
    if (status !== 'all' && row.status !== status) return false
    if (!query) return true
    const product = lookup[trimmed(row.productId)]
    const haystack = [rowDisplayName(row, lookup, t), row.productName, product?.name ?? '', sourceFileName(row), row.sourceImagePath]
    return haystack.some((text) => text.toLowerCase().includes(query))
  })
}

export function distinctProductIds(rows: readonly WorkflowAutomationRow[]): string[] {
  return [...new Set(rows.map((row) => trimmed(row.productId)).filter(Boolean))]
}

export function rowThumbnailUrl(row: WorkflowAutomationRow, lookup: LibraryLookup): string {
  const product = lookup[trimmed(row.productId)]
  const libraryImage = trimmed(product?.baseImagePath)
  if (libraryImage) return toAssetUrlVersioned(libraryImage, product?.updatedAt ?? row.updatedAt)
  const path = trimmed(row.productBaseImagePath) || trimmed(row.sourceImagePath)
  return path ? toAssetUrlVersioned(path, row.updatedAt) : ''
}

// A failed, enabled node of a row that is neither waiting nor running.
export function canRetryNode(row: Pick<WorkflowAutomationRow, 'status'>, node: WorkflowNodeState): boolean {
  return node.enabled && node.status === 'failed' && row.status !== 'queued' && row.status !== 'running'
}

const rowStatusKeys: Record<string, string> = {
  queued: 'workflowAutomation.statusQueued',
  running: 'workflowAutomation.statusRunning',
  completed_success: 'workflowAutomation.statusSuccess',
  completed_partial: 'workflowAutomation.statusPartial',
  completed_failed: 'workflowAutomation.statusFailed',
}

export const statusFilterKeys: Record<StatusFilter, string> = {
  all: 'workflowAutomation.statusAll',
  queued: rowStatusKeys.queued,
  running: rowStatusKeys.running,
  completed_success: rowStatusKeys.completed_success,
  completed_partial: rowStatusKeys.completed_partial,
  completed_failed: rowStatusKeys.completed_failed,
}

const own = (table: Record<string, string>, key: string) =>
  Object.prototype.hasOwnProperty.call(table, key) ? table[key] : undefined

export function rowStatusLabel(status: string, t: Translate): string {
  const key = own(rowStatusKeys, status)
  return key ? t(key) : status
}

export const nodeLabelKeys: Record<WorkflowNodeKey, string> = {
  product_creation: 'workflowAutomation.nodeProductCreation',
  main_image: 'workflowAutomation.nodeMainImage',
  detail_image: 'workflowAutomation.nodeDetailImage',
  selling_point_conversion: 'workflowAutomation.nodeSellingPointConversion',
  amazon_a_plus: 'workflowAutomation.nodeAmazonAPlus',
  main_product_video: 'workflowAutomation.nodeMainProductVideo',
  spoken_commerce_video: 'workflowAutomation.nodeSpokenCommerceVideo',
}

export const nodeStatusKeys: Record<WorkflowNodeStatus, string> = {
  pending: 'workflowAutomation.nodeStatusPending',
  running: 'workflowAutomation.nodeStatusRunning',
  success: 'workflowAutomation.nodeStatusSuccess',
  failed: 'workflowAutomation.nodeStatusFailed',
  skipped: 'workflowAutomation.nodeStatusSkipped',
}
