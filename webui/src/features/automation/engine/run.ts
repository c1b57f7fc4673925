import type { ProductDefinition } from '../../../shared/ipc/types'
import {
  cutErrorText,
  errorToText,
  normalizeWorkflowNodeStates,
  parseWorkflowAutomationConfig,
  recountWorkflowNodes,
  serializeWorkflowNodeStates,
  workflowAutomationRowToJson,
  workflowFinalStatus,
  type WorkflowAutomationConfig,
  type WorkflowAutomationRow,
  type WorkflowNodeKey,
  type WorkflowNodeState,
} from '../model'
import { toLibraryProduct, type EngineDeps, type LibraryProduct, type WorkflowProductDefinitions } from './deps'

// A failure that ends its node with a message, not the run.
export class NodeFailure extends Error {
  constructor(
    message: string,
    readonly failedCount = 1,
  ) {
    super(message)
    this.name = 'NodeFailure'
  }
}

export interface RunOptions {
  accessToken: string
  definitions: WorkflowProductDefinitions
  onlyNodeKey?: WorkflowNodeKey
  forceRerunNodeKey?: WorkflowNodeKey
}

interface SaveChanges {
  status?: string
  errorMessage?: string | null
  executedNodes?: number
  failedNodes?: number
}

// The state of one row's run: its node list, counters and product, saved as
// a whole row after every change.
export class RowRun {
  readonly token: string
  readonly config: WorkflowAutomationConfig
  readonly nodes: WorkflowNodeState[]
  promptLanguage = ''
  currentNodeKey: WorkflowNodeKey | undefined
  private executed: number
  private failed: number
  private productId: string
  private productName: string
  private productBaseImagePath: string
  private errorMessage: string | null
  private product: LibraryProduct | null = null

  constructor(
    readonly row: WorkflowAutomationRow,
    readonly options: RunOptions,
    readonly deps: EngineDeps,
  ) {
    this.token = options.accessToken.trim()
    this.config = parseWorkflowAutomationConfig(row.configJson)
    this.nodes = normalizeWorkflowNodeStates(row.nodesStateJson, row.productId)
    this.executed = row.executedNodes
    this.failed = row.failedNodes
    this.productId = row.productId
    this.productName = row.productName
    this.productBaseImagePath = row.productBaseImagePath
    this.errorMessage = row.errorMessage
  }

  entry(key: WorkflowNodeKey): WorkflowNodeState | undefined {
    return this.nodes.find((node) => node.key === key)
  }

  definition(key: Exclude<WorkflowNodeKey, 'product_creation'>): ProductDefinition | null {
    return this.options.definitions[key] ?? null
  }

  isForced(key: WorkflowNodeKey): boolean {
    return this.options.forceRerunNodeKey === key
  }

  async save(changes: SaveChanges = {}): Promise<void> {
    if ('errorMessage' in changes) this.errorMessage = changes.errorMessage ?? null
    const next: WorkflowAutomationRow = {
      ...this.row,
      productId: this.productId,
      productName: this.productName,
      productBaseImagePath: this.productBaseImagePath,
      status: changes.status ?? this.row.status,
      nodesStateJson: serializeWorkflowNodeStates(this.nodes),
      executedNodes: changes.executedNodes ?? this.executed,
      failedNodes: changes.failedNodes ?? this.failed,
      errorMessage: this.errorMessage,
      updatedAt: this.deps.now(),
    }
    await this.deps.ipc.updateWorkflowAutomationTask(workflowAutomationRowToJson(next))
  }

  async setProduct(product: LibraryProduct): Promise<void> {
    this.product = product
    this.productId = product.id
    this.productName = product.name.trim()
    this.productBaseImagePath = product.baseImagePath
    await this.save()
  }

  // The library product of the row, read once found; a failed read ends the run.
  async loadProduct(): Promise<LibraryProduct | null> {
    if (this.product) return this.product
    const id = this.productId.trim()
    if (!id) return null
    this.product = toLibraryProduct(await this.deps.ipc.getLibraryProduct(id))
    return this.product
  }

  async startNode(entry: WorkflowNodeState): Promise<void> {
    entry.status = 'running'
    entry.generatedTotal = 0
    entry.failedTotal = 0
    entry.errorMessage = null
    await this.save()
  }

  async failNode(entry: WorkflowNodeState, message: unknown, failedCount = 1): Promise<void> {
    entry.status = 'failed'
    entry.generatedTotal = 0
    entry.failedTotal = failedCount
    entry.errorMessage = cutErrorText(message)
    delete entry.awaiting
    this.executed += 1
    this.failed += 1
    await this.save()
  }

  async finishNode(entry: WorkflowNodeState, ok: number, bad: number, message: string): Promise<void> {
    const failedOutright = ok === 0 && bad > 0
    entry.status = ok > 0 ? 'success' : 'failed'
    entry.generatedTotal = ok
    entry.failedTotal = bad
    entry.errorMessage = failedOutright ? cutErrorText(message) : null
    delete entry.awaiting
    this.executed += 1
    if (failedOutright) this.failed += 1
    await this.save()
  }

  async succeedNode(entry: WorkflowNodeState): Promise<void> {
    entry.status = 'success'
    entry.generatedTotal = 1
    entry.failedTotal = 0
    entry.errorMessage = null
    this.executed += 1
    await this.save()
  }

  async finalSave(): Promise<void> {
    await this.save({ status: workflowFinalStatus(this.nodes), ...recountWorkflowNodes(this.nodes) })
  }

  // A run-ending error: the node it interrupted becomes "failed" (so the
  // page can retry it) and the row ends with the error appended.
  async endWithError(error: unknown): Promise<void> {
    const text = errorToText(error)
    const current = this.currentNodeKey ? this.entry(this.currentNodeKey) : undefined
    if (current && current.enabled && (current.status === 'running' || current.status === 'pending')) {
      current.status = 'failed'
      current.generatedTotal = 0
      current.failedTotal = 1
      current.errorMessage = cutErrorText(text)
      delete current.awaiting
    }
    await this.save({
      status: workflowFinalStatus(this.nodes),
      ...recountWorkflowNodes(this.nodes),
      errorMessage: this.errorMessage ? `${this.errorMessage}；${text}` : text,
    })
  }
}
