// Records of the workflow-automation queue as the backend stores them, the
// node list and configuration kept as JSON texts inside a row, and the rules
// shared by the engine, the retry and the page.

import { featureProductTypes } from '../../shared/features/vocabulary'
import type { JsonObject, WorkflowAutomationTaskRow } from '../../shared/ipc/types'

export const workflowAutomationUpdatedEvent = 'velmora:workflow-automation-updated'

export const workflowNodeKeys = [
  'product_creation',
  'main_image',
  'detail_image',
  'selling_point_conversion',
  'amazon_a_plus',
  'main_product_video',
  'spoken_commerce_video',
] as const

export type WorkflowNodeKey = (typeof workflowNodeKeys)[number]
export type GenerationNodeKey = Exclude<WorkflowNodeKey, 'product_creation'>

export const workflowNodeStatuses = ['pending', 'running', 'success', 'failed', 'skipped'] as const
export type WorkflowNodeStatus = (typeof workflowNodeStatuses)[number]

export const workflowRowStatuses = [
  'queued',
  'running',
  'completed_success',
  'completed_partial',
  'completed_failed',
] as const
export type WorkflowRowStatus = (typeof workflowRowStatuses)[number]
export type WorkflowCompletedStatus = Extract<WorkflowRowStatus, `completed_${string}`>

// Tasks a node created and waits for, kept so that a resumed run waits on
// them instead of creating (and paying for) them again.
export interface WorkflowAwaitedTasks {
  group: boolean
  parentTaskId: string
  tasks: { taskId: string; label: string }[]
}

export interface WorkflowNodeState {
  key: WorkflowNodeKey
  enabled: boolean
  status: WorkflowNodeStatus
  generatedTotal: number
  failedTotal: number
  // Absent in a fresh list.
  errorMessage?: string | null
  // Present only while the node waits for its tasks.
  awaiting?: WorkflowAwaitedTasks
}

// One row of `workflow_automation_tasks`, camelCase as exchanged over IPC.
export interface WorkflowAutomationRow {
  id: string
  batchId: string
  sourceImagePath: string
  productId: string
  productName: string
  productBaseImagePath: string
  status: WorkflowRowStatus | string
  configJson: string
  nodesStateJson: string
  executedNodes: number
  failedNodes: number
  errorMessage: string | null
  createdAt: number
  updatedAt: number
}

export type WorkflowSelectionMode = 'smart' | 'manual'

export interface MainImageConfig {
  enabled: true
  platformId: string
  modelKey: string
  language: string
  imageRatio: string
  mode: WorkflowSelectionMode
  smartCount?: number
  mainTypeValues?: string[]
}

export interface DetailImageConfig {
  enabled: true
  platformId: string
  modelKey: string
  language: string
  unifiedImageRatio: string
  mode: WorkflowSelectionMode
  smartCount?: number
  detailTypeValues?: string[]
}

export interface SellingPointConversionConfig {
  enabled: true
  conversionCount: number
  modelKey: string
  generationLanguage: string
  platformId: string
  aspectRatio: string
}

export interface AmazonAPlusConfig {
  enabled: true
  modelKey: string
  language: string
  aspectRatio: string
  mode: WorkflowSelectionMode
  smartCount?: number
  moduleValues?: string[]
}

export interface MainProductVideoConfig {
  enabled: true
  modelKey: string
  generationLanguage: string
  resolution: string
  ratio: string
  durationSeconds: number
  narrationEnabled: string
  subtitlesEnabled: string
  compositionModuleValues: string[]
}

export interface SpokenCommerceVideoConfig {
  enabled: true
  modelKey: string
  modelGender: string
  modelSkinTone: string
  modelAgeStage: string
  modelRace: string
  generationLanguage: string
  resolution: string
  ratio: string
  durationSeconds: number
}

// A section is present only for a switched-on node.
export interface WorkflowAutomationConfig {
  mainImage?: MainImageConfig
  detailImage?: DetailImageConfig
  sellingPointConversion?: SellingPointConversionConfig
  amazonAPlus?: AmazonAPlusConfig
  mainProductVideo?: MainProductVideoConfig
  spokenCommerceVideo?: SpokenCommerceVideoConfig
}

export type WorkflowConfigSection = keyof WorkflowAutomationConfig

export const nodeConfigSection = {
  main_image: 'mainImage',
  detail_image: 'detailImage',
  selling_point_conversion: 'sellingPointConversion',
  amazon_a_plus: 'amazonAPlus',
  main_product_video: 'mainProductVideo',
  spoken_commerce_video: 'spokenCommerceVideo',
} as const satisfies Record<GenerationNodeKey, WorkflowConfigSection>

export const nodeProductType: Record<GenerationNodeKey, string> = {
  main_image: featureProductTypes.productSetImage,
  detail_image: featureProductTypes.productDetailImage,
  selling_point_conversion: featureProductTypes.sellingPointConversionImage,
  amazon_a_plus: featureProductTypes.amazonAPlusImage,
  main_product_video: featureProductTypes.productImageVideo,
  spoken_commerce_video: featureProductTypes.spokenCommerceVideo,
}

export const generationNodeKeys = workflowNodeKeys.filter((key): key is GenerationNodeKey => key !== 'product_creation')

export function isWorkflowNodeKey(value: unknown): value is WorkflowNodeKey {
  return typeof value === 'string' && (workflowNodeKeys as readonly string[]).includes(value)
}

export function isSettledNodeStatus(status: WorkflowNodeStatus): boolean {
  return status === 'success' || status === 'failed'
}

function isRecord(value: unknown): value is JsonObject {
  return typeof value === 'object' && value !== null && !Array.isArray(value)
}

function text(value: unknown): string {
  return typeof value === 'string' ? value : ''
}

function count(value: unknown): number {
  return typeof value === 'number' && Number.isFinite(value) ? Math.trunc(value) : 0
}

function nullableText(value: unknown): string | null {
  return typeof value === 'string' ? value : null
}

// A text that does not parse, or parses to something other than an object,
// reads as an empty configuration.
export function parseWorkflowAutomationConfig(configJson: string | null | undefined): WorkflowAutomationConfig {
  try {
    const value: unknown = JSON.parse(configJson ?? '')
    return isRecord(value) ? (value as WorkflowAutomationConfig) : {}
  } catch {
    return {}
  }
}

export function serializeWorkflowAutomationConfig(config: WorkflowAutomationConfig): string {
  return JSON.stringify(config)
}

function readNodeEntry(key: WorkflowNodeKey, raw: JsonObject): WorkflowNodeState {
  const status = (workflowNodeStatuses as readonly string[]).includes(text(raw.status))
    ? (raw.status as WorkflowNodeStatus)
    : 'pending'
  const entry: WorkflowNodeState = {
    key,
    enabled: raw.enabled === true,
    status,
    generatedTotal: count(raw.generatedTotal),
    failedTotal: count(raw.failedTotal),
  }
  if ('errorMessage' in raw) entry.errorMessage = nullableText(raw.errorMessage)
  const awaiting = readAwaitedTasks(raw.awaiting)
  if (awaiting) entry.awaiting = awaiting
  return entry
}

function readAwaitedTasks(value: unknown): WorkflowAwaitedTasks | undefined {
  if (!isRecord(value) || !Array.isArray(value.tasks) || text(value.parentTaskId) === '') return undefined
  const tasks = value.tasks.flatMap((task) =>
    isRecord(task) && text(task.taskId) !== '' ? [{ taskId: text(task.taskId), label: text(task.label) }] : [],
  )
  return tasks.length > 0 ? { group: value.group === true, parentTaskId: text(value.parentTaskId), tasks } : undefined
}

// The node list of a row: known keys in the fixed order, a later entry of a
// key replacing an earlier one; `product_creation` always present and enabled.
export function normalizeWorkflowNodeStates(
  nodesStateJson: string | null | undefined,
  productId: string | null | undefined,
): WorkflowNodeState[] {
  let parsed: unknown
  try {
    parsed = JSON.parse(nodesStateJson ?? '')
  } catch {
    parsed = null
  }
  const byKey = new Map<WorkflowNodeKey, WorkflowNodeState>()
  for (const raw of Array.isArray(parsed) ? parsed : []) {
    if (isRecord(raw) && isWorkflowNodeKey(raw.key)) byKey.set(raw.key, readNodeEntry(raw.key, raw))
  }
  const creation = byKey.get('product_creation')
  if (creation) {
    creation.enabled = true
  } else {
    const hasProduct = text(productId).trim() !== ''
    byKey.set('product_creation', {
      key: 'product_creation',
      enabled: true,
      status: hasProduct ? 'success' : 'pending',
      generatedTotal: hasProduct ? 1 : 0,
      failedTotal: 0,
      errorMessage: null,
    })
  }
  return workflowNodeKeys.flatMap((key) => {
    const entry = byKey.get(key)
    return entry ? [entry] : []
  })
}

export function serializeWorkflowNodeStates(nodes: readonly WorkflowNodeState[]): string {
  return JSON.stringify(
    nodes.map((node) => {
      const out: JsonObject = {
        key: node.key,
        enabled: node.enabled,
        status: node.status,
        generatedTotal: node.generatedTotal,
        failedTotal: node.failedTotal,
      }
      if (node.errorMessage !== undefined) out.errorMessage = node.errorMessage
      if (node.awaiting) out.awaiting = node.awaiting
      return out
    }),
  )
}

// The node list written with new rows: a generation node runs only when its
// configuration section is present.
export function freshWorkflowNodeStates(config: WorkflowAutomationConfig): WorkflowNodeState[] {
  return workflowNodeKeys.map((key) => {
    const enabled = key === 'product_creation' || config[nodeConfigSection[key]] !== undefined
    return {
      key,
      enabled,
      status: enabled ? 'pending' : 'skipped',
      generatedTotal: 0,
      failedTotal: 0,
    }
  })
}

// Over the enabled entries; pending and running entries are neither success
// nor failure.
export function workflowFinalStatus(nodes: readonly WorkflowNodeState[]): WorkflowCompletedStatus {
  const enabled = nodes.filter((node) => node.enabled)
  if (enabled.every((node) => node.status === 'success')) return 'completed_success'
  if (enabled.every((node) => node.status === 'failed')) return 'completed_failed'
  return 'completed_partial'
}

export function recountWorkflowNodes(nodes: readonly WorkflowNodeState[]): { executedNodes: number; failedNodes: number } {
  const enabled = nodes.filter((node) => node.enabled)
  return {
    executedNodes: enabled.filter((node) => isSettledNodeStatus(node.status)).length,
    failedNodes: enabled.filter((node) => node.status === 'failed').length,
  }
}

export const errorTextLimit = 2000

export function errorToText(error: unknown): string {
  if (error instanceof Error) return error.message
  return typeof error === 'string' ? error : String(error)
}

// A node's stored error: white space collapsed, never empty, at most 2000
// characters before the ellipsis.
export function cutErrorText(error: unknown): string {
  const collapsed = errorToText(error).replace(/\s+/g, ' ').trim()
  if (!collapsed) return '未知错误'
  const chars = Array.from(collapsed)
  return chars.length > errorTextLimit ? `${chars.slice(0, errorTextLimit).join('')}…` : collapsed
}

// A row as the IPC layer hands it over, with every field typed.
export function toWorkflowAutomationRow(row: WorkflowAutomationTaskRow | JsonObject): WorkflowAutomationRow {
  return {
    id: text(row.id),
    batchId: text(row.batchId),
    sourceImagePath: text(row.sourceImagePath),
    productId: text(row.productId),
    productName: text(row.productName),
    productBaseImagePath: text(row.productBaseImagePath),
    status: text(row.status),
    configJson: text(row.configJson),
    nodesStateJson: text(row.nodesStateJson),
    executedNodes: count(row.executedNodes),
    failedNodes: count(row.failedNodes),
    errorMessage: nullableText(row.errorMessage),
    createdAt: count(row.createdAt),
    updatedAt: count(row.updatedAt),
  }
}

// The 14 keys in the backend's declaration order, for create and update.
export function workflowAutomationRowToJson(row: WorkflowAutomationRow): JsonObject {
  return {
    id: row.id,
    batchId: row.batchId,
    sourceImagePath: row.sourceImagePath,
    productId: row.productId,
    productName: row.productName,
    productBaseImagePath: row.productBaseImagePath,
    status: row.status,
    configJson: row.configJson,
    nodesStateJson: row.nodesStateJson,
    executedNodes: row.executedNodes,
    failedNodes: row.failedNodes,
    errorMessage: row.errorMessage,
    createdAt: row.createdAt,
    updatedAt: row.updatedAt,
  }
}
