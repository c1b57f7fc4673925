// The steps every generation node shares: entry, switch, settled, product,
// configuration, running; then its own submission, the wait on the canvas and
// the finish.
import type { JsonObject, ProductDefinition } from '../../../../shared/ipc/types'
import { normalizeProductOptions, orderedSelection, type ProductOption } from '../../../../shared/features/vocabulary'
import { clampVideoSeconds, numericValue } from '../../../../shared/features/videoSettings'
import {
  nodeConfigSection,
  errorToText,
  isSettledNodeStatus,
  type GenerationNodeKey,
  type WorkflowAutomationConfig,
  type WorkflowAwaitedTasks,
  type WorkflowNodeState,
} from '../../model'
import { awaitTasksOnCanvas } from '../canvas'
import type { EngineDeps, LibraryProduct } from '../deps'
import { NodeFailure, type RowRun } from '../run'

export interface NodeContext<S> {
  deps: EngineDeps
  token: string
  promptLanguage: string
  product: LibraryProduct
  section: S
  definition: ProductDefinition
}

type SectionOf<K extends GenerationNodeKey> = NonNullable<WorkflowAutomationConfig[(typeof nodeConfigSection)[K]]>

export interface GenerationNode<K extends GenerationNodeKey> {
  key: K
  missingConfig: string
  // Plans, writes prompts, passes the preparation gate and creates the tasks.
  submit(ctx: NodeContext<SectionOf<K>>): Promise<WorkflowAwaitedTasks>
  // The message of a wait without success.
  finishMessage(awaited: WorkflowAwaitedTasks): string
  // Group waits that fail end the node with this prefix and the error.
  groupFailurePrefix?: string
}

export async function runGenerationNode<K extends GenerationNodeKey>(run: RowRun, node: GenerationNode<K>): Promise<void> {
  const entry = run.entry(node.key)
  if (!entry) return
  if (!entry.enabled) {
    if (entry.status !== 'skipped') {
      entry.status = 'skipped'
      entry.errorMessage = null
      await run.save()
    }
    return
  }
  const forced = run.isForced(node.key)
  if (isSettledNodeStatus(entry.status) && !forced) return
  await runEnabledNode(run, node, entry, forced)
}

async function runEnabledNode<K extends GenerationNodeKey>(
  run: RowRun,
  node: GenerationNode<K>,
  entry: WorkflowNodeState,
  forced: boolean,
): Promise<void> {
  const product = await run.loadProduct()
  if (!product) {
    await run.failNode(entry, '商品尚未创建，无法执行该节点')
    return
  }
  const section = run.config[nodeConfigSection[node.key]] as SectionOf<K> | undefined
  const definition = run.definition(node.key)
  if (!section || !definition) {
    await run.failNode(entry, node.missingConfig)
    return
  }
  // A node interrupted while it waited takes up the tasks it already created.
  let awaited = !forced && entry.status === 'running' ? entry.awaiting : undefined
  if (!awaited) delete entry.awaiting
  await run.startNode(entry)
  if (!awaited) {
    const ctx: NodeContext<SectionOf<K>> = {
      deps: run.deps,
      token: run.token,
      promptLanguage: run.promptLanguage,
      product,
      section,
      definition,
    }
    try {
      awaited = await node.submit(ctx)
    } catch (error) {
      if (!(error instanceof NodeFailure)) throw error
      await run.failNode(entry, error.message, error.failedCount)
      return
    }
    entry.awaiting = awaited
    await run.save()
  }
  let outcome: { ok: number; bad: number }
  if (awaited.group) {
    try {
      outcome = await awaitTasksOnCanvas(run.deps, product.id, awaited)
    } catch (error) {
      await run.failNode(entry, (node.groupFailurePrefix ?? '') + errorToText(error), awaited.tasks.length)
      return
    }
  } else {
    outcome = await awaitTasksOnCanvas(run.deps, product.id, awaited)
  }
  await run.finishNode(entry, outcome.ok, outcome.bad, node.finishMessage(awaited))
}

// Runs a step whose every error ends the node with `prefix` and the error.
export async function step<T>(prefix: string, failedCount: number, work: () => Promise<T>): Promise<T> {
  try {
    return await work()
  } catch (error) {
    throw new NodeFailure(prefix + errorToText(error), failedCount)
  }
}

// A status other than "ready" ends the node; a failed query ends the run.
export async function preparationGate(
  ctx: NodeContext<unknown>,
  productType: string,
  message: (status: string) => string,
  failedCount = 1,
): Promise<void> {
  const reply = await ctx.deps.ipc.getProductPreparationStatus(productType, false)
  const status = typeof reply?.status === 'string' && reply.status.trim() ? reply.status.trim() : 'unknown'
  if (status !== 'ready') throw new NodeFailure(message(status), failedCount)
}

// A failed fetch gives an empty list.
export async function fetchOptions(ctx: NodeContext<unknown>, optionKey: string): Promise<ProductOption[]> {
  try {
    const reply = await ctx.deps.ipc.fetchProductOption(ctx.token, optionKey)
    return normalizeProductOptions(reply?.options)
  } catch {
    return []
  }
}

// Planned and requested counts: a whole number from 1 to 50, 1 when absent.
export function clampCount(value: unknown): number {
  const n = numericValue(value)
  return Math.min(50, Math.max(1, Number.isFinite(n) ? Math.round(n) : 1))
}

// Seconds, `fallback` when absent or 0; 4 to 10 for the fast model, else 4 to 15.
export function videoDuration(value: unknown, fallback: number, modelKey: unknown): number {
  const n = numericValue(value)
  return clampVideoSeconds(Number.isFinite(n) && n !== 0 ? n : fallback, modelKey)
}

interface Choice {
  mode: unknown
  smartCount: unknown
  manualValues: unknown
  options: ProductOption[]
  plan: (count: number) => Promise<{ values?: unknown }>
  noPlanResult: string
  planFailurePrefix: string
  manualEmpty: string
}

// Smart mode asks the planner and keeps offered values in its order; manual
// mode keeps the ticked values that are offered, in option order.
export async function chooseOptionValues(c: Choice): Promise<string[]> {
  const offered = new Set(c.options.map((o) => o.value))
  if (c.mode === 'manual') {
    const ticked = Array.isArray(c.manualValues) ? c.manualValues.filter((v): v is string => typeof v === 'string') : []
    const kept = new Set(ticked.filter((v) => offered.has(v)))
    if (kept.size === 0) throw new NodeFailure(c.manualEmpty)
    return orderedSelection(kept, c.options)
  }
  const count = clampCount(c.smartCount)
  const planned = await step(c.planFailurePrefix, 1, async () => {
    const reply = await c.plan(count)
    const values = Array.isArray(reply?.values) ? reply.values : []
    const kept = [...new Set(values.filter((v): v is string => typeof v === 'string' && offered.has(v)))].slice(0, count)
    if (kept.length === 0) throw new Error(c.noPlanResult)
    return kept
  })
  return orderedSelection(new Set(planned), c.options, planned)
}

function productArgs(ctx: NodeContext<unknown>, platform: string) {
  return {
    accessToken: ctx.token,
    platform,
    productName: ctx.product.name,
    sellingPoints: ctx.product.sellingPoints,
    productImagePath: ctx.product.baseImagePath,
  }
}

export function planArgs(ctx: NodeContext<unknown>, platform: string, options: ProductOption[]) {
  return {
    ...productArgs(ctx, platform),
    candidates: options.map((o) => ({ value: o.value, label: o.label })),
    promptLanguage: ctx.promptLanguage,
  }
}

// The shared part of a product-set prompt request.
export function promptArgs(ctx: NodeContext<unknown>, platform: string) {
  return {
    ...productArgs(ctx, platform),
    extraProductImagePaths: [] as string[],
    referenceImagePaths: [] as string[],
    detailStructuredLayout: undefined as boolean | undefined,
    amazonAPlusModuleRules: undefined as boolean | undefined,
    marketingContentTypeRules: undefined,
    marketingAdPlatformTypeRules: undefined,
    promptLanguage: ctx.promptLanguage,
  }
}

export function trimmedText(value: unknown): string {
  return typeof value === 'string' ? value.trim() : ''
}

export function replyText(reply: JsonObject | null | undefined, key: string): string {
  return trimmedText(reply?.[key])
}

export function singleTask(taskId: string, label: string): WorkflowAwaitedTasks {
  return { group: false, parentTaskId: taskId, tasks: [{ taskId, label }] }
}

export function groupTasks(root: { id: string }, children: { id: string }[], labels: string[]): WorkflowAwaitedTasks {
  return {
    group: true,
    parentTaskId: root.id,
    tasks: children.map((child, index) => ({ taskId: child.id, label: labels[index] ?? '' })),
  }
}
