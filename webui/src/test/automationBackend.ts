// The automation engine's backend for its tests: automation rows, tasks,
// library products and snapshots in memory, answering as the fake backend's
// defaults, so any command stays replaceable per test and every call is
// recorded there.
import type { EngineDeps, WorkflowProductDefinitions } from '../features/automation/engine/deps'
import {
  serializeWorkflowAutomationConfig,
  serializeWorkflowNodeStates,
  freshWorkflowNodeStates,
  normalizeWorkflowNodeStates,
  type WorkflowAutomationConfig,
  type WorkflowAutomationRow,
  type WorkflowNodeState,
} from '../features/automation/model'
import { featureProductTypes } from '../shared/features/vocabulary'
import type { JsonObject, ProductDefinition, Task } from '../shared/ipc/types'
import { backend as shared, fakeIpcClient, type FakeHandler } from './fakeIpc'

export interface AutomationBackend {
  rows: Map<string, WorkflowAutomationRow>
  tasks: Map<string, Task>
  products: Map<string, JsonObject>
  snapshots: Map<string, string>
  readonly calls: { command: string; payload: JsonObject }[]
  readonly handlers: Record<string, FakeHandler>
  // Every saved version of a row, in order.
  saves: WorkflowAutomationRow[]
  sleeps: number[]
  // How a queued task ends when it is next read; undefined keeps it queued.
  taskOutcome: (task: Task) => { status: string; path?: string } | undefined
  deps: EngineDeps
  commands(name: string): JsonObject[]
  nodes(rowId: string): WorkflowNodeState[]
  node(rowId: string, key: string): WorkflowNodeState | undefined
  finishTask(id: string, status: string, path?: string): void
}

export const fullConfig: WorkflowAutomationConfig = {
  mainImage: {
    enabled: true,
    platformId: 'taobao',
    modelKey: 'seedream-4',
    language: '简体中文',
    imageRatio: '1:1',
    mode: 'manual',
    mainTypeValues: ['white', 'scene'],
  },
  detailImage: {
    enabled: true,
    platformId: 'taobao',
    modelKey: 'seedream-4',
    language: '简体中文',
    unifiedImageRatio: '3:4',
    mode: 'manual',
    detailTypeValues: ['hero', 'spec'],
  },
  sellingPointConversion: {
    enabled: true,
    conversionCount: 2,
    modelKey: 'm',
    generationLanguage: '简体中文',
    platformId: 'taobao',
    aspectRatio: '1:1',
  },
  amazonAPlus: {
    enabled: true,
    modelKey: 'm',
    language: 'English',
    aspectRatio: '1:1',
    mode: 'manual',
    moduleValues: ['banner'],
  },
  mainProductVideo: {
    enabled: true,
    modelKey: 'vidu-q2-pro-fast',
    generationLanguage: '简体中文',
    resolution: '720p',
    ratio: '9:16',
    durationSeconds: 15,
    narrationEnabled: 'true',
    subtitlesEnabled: 'false',
    compositionModuleValues: ['opening'],
  },
  spokenCommerceVideo: {
    enabled: true,
    modelKey: 'm',
    modelGender: 'female',
    modelSkinTone: '',
    modelAgeStage: 'young',
    modelRace: 'asian',
    generationLanguage: '简体中文',
    resolution: '720p',
    ratio: '9:16',
    durationSeconds: 3,
  },
}

const definition = (productType: string, fields: ProductDefinition['form']['fields'] = []): ProductDefinition => ({
  productType,
  form: { fields },
})

export const allDefinitions: WorkflowProductDefinitions = {
  main_image: definition(featureProductTypes.productSetImage),
  detail_image: definition(featureProductTypes.productDetailImage),
  selling_point_conversion: definition(featureProductTypes.sellingPointConversionImage),
  amazon_a_plus: definition(featureProductTypes.amazonAPlusImage),
  main_product_video: definition(featureProductTypes.productImageVideo),
  spoken_commerce_video: definition(featureProductTypes.spokenCommerceVideo, [
    {
      key: 'model_gender',
      label: 'Gender',
      type: 'select',
      required: true,
      options: [{ label: '女', value: 'female' }],
    },
  ]),
}

export function automationRow(
  id: string,
  config: WorkflowAutomationConfig,
  overrides: Partial<WorkflowAutomationRow> = {},
): WorkflowAutomationRow {
  return {
    id,
    batchId: 'batch-1',
    sourceImagePath: `/in/${id}.png`,
    productId: '',
    productName: '',
    productBaseImagePath: '',
    status: 'running',
    configJson: serializeWorkflowAutomationConfig(config),
    nodesStateJson: serializeWorkflowNodeStates(freshWorkflowNodeStates(config)),
    executedNodes: 0,
    failedNodes: 0,
    errorMessage: null,
    createdAt: 1,
    updatedAt: 1,
    ...overrides,
  }
}

const options = (...values: string[]) => ({ options: values.map((value) => ({ label: `${value}-label`, value })) })

export function createAutomationBackend(): AutomationBackend {
  let nextTask = 0
  let clock = 1000
  const backend: AutomationBackend = {
    rows: new Map(),
    tasks: new Map(),
    products: new Map(),
    snapshots: new Map(),
    get calls() {
      return shared.calls.map(({ command, args }) => ({ command, payload: (args?.payload ?? {}) as JsonObject }))
    },
    saves: [],
    sleeps: [],
    get handlers() {
      return shared.handlers
    },
    taskOutcome: (task) => ({ status: 'success', path: `/out/${task.id}.png` }),
    deps: undefined as unknown as EngineDeps,
    commands: (name) => shared.payloadsOf(name),
    nodes: (rowId) => {
      const row = backend.rows.get(rowId)
      return row ? normalizeWorkflowNodeStates(row.nodesStateJson, row.productId) : []
    },
    node: (rowId, key) => backend.nodes(rowId).find((node) => node.key === key),
    finishTask: (id, status, path) => {
      const task = backend.tasks.get(id)
      if (!task) throw new Error(`no task ${id}`)
      task.status = status
      task.output = path ? { primaryPath: path } : null
    },
  }
  const newTask = (productType: string, input: JsonObject, extra: Partial<Task> = {}): Task => {
    nextTask += 1
    const task: Task = { id: `task-${nextTask}`, productType, status: 'queued', input, ...extra }
    backend.tasks.set(task.id, task)
    return task
  }
  const defaults: Record<string, FakeHandler> = {
    try_claim_workflow_automation_task: () => {
      const queued = [...backend.rows.values()].find((row) => row.status === 'queued')
      if (!queued) return null
      queued.status = 'running'
      return { ...queued }
    },
    get_workflow_automation_task: (p) => backend.rows.get(p.id as string) ?? null,
    update_workflow_automation_task: (p) => {
      const row = p.task as unknown as WorkflowAutomationRow
      backend.saves.push({ ...row })
      backend.rows.set(row.id, { ...row })
      return null
    },
    get_library_product: (p) => backend.products.get(p.id as string) ?? null,
    analyze_product_image: () => ({ productName: ' Mug ', sellingPoints: '保温；耐摔;轻便' }),
    create_product_with_base_image: (p) => {
      const id = `prod-${backend.products.size + 1}`
      const product = {
        id,
        name: p.name,
        sellingPoints: p.sellingPoints,
        baseImagePath: `/ws/${id}/base.png`,
        productDirPath: `/ws/${id}`,
      }
      backend.products.set(id, product)
      return product
    },
    get_product_workspace_snapshot: (p) => backend.snapshots.get(p.productId as string) ?? null,
    save_product_workspace_snapshot: (p) => {
      backend.snapshots.set(p.productId as string, p.snapshotJson as string)
      return null
    },
    fetch_product_option: (p) =>
      ({
        main_image_types: options('white', 'scene', 'detail'),
        detail_image_types: options('hero', 'spec'),
        amazon_a_plus_modules: options('banner'),
        main_video_types: options('opening', 'closing'),
      })[p.optionKey as string] ?? { options: [] },
    plan_main_image_types: () => ({ values: ['scene', 'white'] }),
    plan_detail_image_screens: () => ({ values: ['hero'] }),
    plan_amazon_a_plus_modules: () => ({ values: ['banner'] }),
    generate_product_set_prompts: (p) => {
      const main = (p.mainImageTypes as string[]).map((type) => [type, `prompt ${type}`])
      const screens = p.detailImageTypes as string[]
      return {
        mainPrompts: Object.fromEntries(main),
        detailPrompt: 'whole page',
        detailUnifiedDesign: p.detailStructuredLayout ? 'unified' : '',
        detailScreenPrompts: p.detailStructuredLayout ? screens.map((s) => `screen ${s}`) : [],
      }
    },
    generate_selling_point_conversion_prompt: (p) => ({ prompt: `sp ${p.targetSellingPoint}` }),
    generate_main_product_video_script: () => ({ prompt: 'script' }),
    generate_spoken_commerce_video_prompt: () => ({ prompt: 'spoken' }),
    get_product_preparation_status: () => ({ status: 'ready' }),
    resolve_incremental_file_path: (p) => p.desiredPath,
    create_task: (p) => newTask(p.productType as string, p.input as JsonObject),
    create_task_group: (p) => {
      const root = newTask(p.productType as string, {}, { taskRole: 'group_root' })
      const children = (p.inputs as JsonObject[]).map((input) =>
        newTask(p.productType as string, input, { parentId: root.id, taskRole: 'group_child' }),
      )
      return { root, children }
    },
    sync_cloud_tasks: () => [],
    get_task: (p) => {
      const task = backend.tasks.get(p.taskId as string)
      if (!task) return null
      const outcome = task.status === 'queued' ? backend.taskOutcome(task) : undefined
      if (outcome) backend.finishTask(task.id, outcome.status, outcome.path)
      return { ...task }
    },
  }
  shared.reset()
  shared.defaults = defaults
  const ipc = fakeIpcClient({ currentLocale: () => 'zh-CN' })
  backend.deps = {
    ipc,
    translate: (key) => `«${key.split('.').pop()}»`,
    promptLanguage: () => '简体中文',
    now: () => ++clock,
    sleep: async (ms) => {
      backend.sleeps.push(ms)
    },
    notifyUpdated: () => undefined,
  }
  return backend
}
