import { appendSnapshotItems } from '../../../shared/snapshot/workspaceSnapshot'
import { fileNameOf } from '../../../shared/media/mediaFiles'
import {
  generationNodeKeys,
  isSettledNodeStatus,
  normalizeWorkflowNodeStates,
  recountWorkflowNodes,
  serializeWorkflowNodeStates,
  toWorkflowAutomationRow,
  workflowAutomationRowToJson,
  type GenerationNodeKey,
  type WorkflowAutomationRow,
  type WorkflowNodeKey,
} from '../model'
import { toLibraryProduct, type EngineDeps, type WorkflowProductDefinitions } from './deps'
import { runGenerationNode, type GenerationNode } from './nodes/generation'
import { amazonAPlusNode, detailImageNode, mainImageNode, sellingPointConversionNode } from './nodes/imageNodes'
import { mainProductVideoNode, spokenCommerceVideoNode } from './nodes/videoNodes'
import { withProductLock } from './productLock'
import { RowRun, type RunOptions } from './run'

const generationNodes: { [K in GenerationNodeKey]: GenerationNode<K> } = {
  main_image: mainImageNode,
  detail_image: detailImageNode,
  selling_point_conversion: sellingPointConversionNode,
  amazon_a_plus: amazonAPlusNode,
  main_product_video: mainProductVideoNode,
  spoken_commerce_video: spokenCommerceVideoNode,
}

// Plain-text failures of the two creation steps read as their fixed message.
function creationError(error: unknown, fixed: string): Error {
  return error instanceof Error ? error : new Error(fixed)
}

async function attempt<T>(work: () => Promise<T>, fixed: string): Promise<T> {
  try {
    return await work()
  } catch (error) {
    throw creationError(error, fixed)
  }
}

async function createLibraryProduct(run: RowRun): Promise<void> {
  const { ipc } = run.deps
  const source = run.row.sourceImagePath
  const analysis = await attempt(() => ipc.analyzeProductImage(run.token, source, run.promptLanguage), '商品图分析失败')
  const created = await attempt(
    () => ipc.createProductWithBaseImage(analysis?.productName ?? '', analysis?.sellingPoints ?? '', source),
    '商品入库失败',
  )
  const product = toLibraryProduct(created)
  if (!product) throw new Error('商品入库失败')
  // The id is saved before anything else, so a run cut off from here on
  // reuses this product instead of analysing and creating it again.
  await run.setProduct(product)
  const first = appendSnapshotItems(null, [
    { path: product.baseImagePath, label: fileNameOf(product.baseImagePath), mediaType: 'image' },
  ])
  await withProductLock(product.id, () => ipc.saveProductWorkspaceSnapshot(product.id, first))
}

async function runProductCreation(run: RowRun): Promise<void> {
  const entry = run.entry('product_creation')
  if (!entry) return
  if (isSettledNodeStatus(entry.status) && !run.isForced('product_creation')) {
    // Only a warm-up: the first node that needs the product reads it again,
    // so a failed read ends the run on a node that can be retried.
    await run.loadProduct().catch(() => null)
    return
  }
  await run.startNode(entry)
  try {
    const found = await run.loadProduct()
    if (found) await run.setProduct(found)
    else await createLibraryProduct(run)
    await run.succeedNode(entry)
  } catch (error) {
    await run.failNode(entry, error)
  }
}

async function runNode(run: RowRun, key: WorkflowNodeKey): Promise<void> {
  run.currentNodeKey = key
  if (key === 'product_creation') await runProductCreation(run)
  else await runGenerationNode(run, generationNodes[key] as GenerationNode<typeof key>)
  run.currentNodeKey = undefined
}

// Runs one claimed row to its completed status; only a failed save of the
// row makes it reject.
export async function runWorkflowAutomationTask(
  row: WorkflowAutomationRow,
  options: RunOptions,
  deps: EngineDeps,
): Promise<void> {
  const run = new RowRun(row, options, deps)
  try {
    if (!run.token) throw new Error('未登录')
    run.promptLanguage = deps.promptLanguage()
    if (options.onlyNodeKey) {
      await runNode(run, options.onlyNodeKey)
    } else {
      await runNode(run, 'product_creation')
      if (run.entry('product_creation')?.status !== 'failed') {
        for (const key of generationNodeKeys) await runNode(run, key)
      }
    }
    await run.finalSave()
  } catch (error) {
    await run.endWithError(error)
  }
}

export interface RetryNodeOptions {
  taskId: string
  nodeKey: WorkflowNodeKey
  accessToken: string
  definitions: WorkflowProductDefinitions
}

// Re-runs one failed node of a finished row; rejects with the refusal text.
export async function retryWorkflowAutomationNode(options: RetryNodeOptions, deps: EngineDeps): Promise<void> {
  const found = await deps.ipc.getWorkflowAutomationTask(options.taskId)
  if (!found) throw new Error('未找到该工作流任务。')
  const row = toWorkflowAutomationRow(found)
  if (row.status === 'queued' || row.status === 'running') throw new Error('任务执行中，请稍后再试。')
  const nodes = normalizeWorkflowNodeStates(row.nodesStateJson, row.productId)
  const entry = nodes.find((node) => node.key === options.nodeKey)
  if (!entry) throw new Error('未找到该节点。')
  if (!entry.enabled) throw new Error('该节点未启用，无法重新执行。')
  if (entry.status !== 'failed') throw new Error('仅失败节点可重新执行。')
  entry.status = 'pending'
  entry.generatedTotal = 0
  entry.failedTotal = 0
  entry.errorMessage = null
  delete entry.awaiting
  const restarted: WorkflowAutomationRow = {
    ...row,
    status: 'running',
    nodesStateJson: serializeWorkflowNodeStates(nodes),
    ...recountWorkflowNodes(nodes),
    errorMessage: null,
    updatedAt: deps.now(),
  }
  await deps.ipc.updateWorkflowAutomationTask(workflowAutomationRowToJson(restarted))
  await runWorkflowAutomationTask(
    restarted,
    {
      accessToken: options.accessToken,
      definitions: options.definitions,
      onlyNodeKey: options.nodeKey,
      forceRerunNodeKey: options.nodeKey,
    },
    deps,
  )
}
