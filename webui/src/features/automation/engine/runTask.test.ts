import { describe, expect, it } from 'vitest'
import {
  serializeWorkflowNodeStates,
  normalizeWorkflowNodeStates,
  type WorkflowAutomationConfig,
  type WorkflowAutomationRow,
  type WorkflowNodeState,
} from '../model'
import { featureProductTypes } from '../../../shared/features/vocabulary'
import { parseSnapshot } from '../../../shared/snapshot/workspaceSnapshot'
import { maxPollsPerTask, pollIntervalMs, editSnapshot } from './canvas'
import { retryWorkflowAutomationNode, runWorkflowAutomationTask } from './runTask'
import type { RunOptions } from './run'
import { allDefinitions, automationRow, createAutomationBackend, fullConfig, type AutomationBackend } from '../../../test/automationBackend'

const token = 'vlmat-secret-token'

async function runRow(backend: AutomationBackend, row: WorkflowAutomationRow, options: Partial<RunOptions> = {}) {
  backend.rows.set(row.id, { ...row })
  await runWorkflowAutomationTask(row, { accessToken: ` ${token} `, definitions: allDefinitions, ...options }, backend.deps)
  return backend.rows.get(row.id) as WorkflowAutomationRow
}

function withNodes(row: WorkflowAutomationRow, patch: Record<string, Partial<WorkflowNodeState>>): WorkflowAutomationRow {
  const nodes = normalizeWorkflowNodeStates(row.nodesStateJson, row.productId).map((node) => ({ ...node, ...patch[node.key] }))
  return { ...row, nodesStateJson: serializeWorkflowNodeStates(nodes) }
}

function addProduct(backend: AutomationBackend, id = 'prod-9') {
  backend.products.set(id, {
    id,
    name: 'Kettle',
    sellingPoints: '快煮；静音',
    baseImagePath: `/ws/${id}/base.png`,
    productDirPath: `/ws/${id}`,
  })
  return id
}

const statusOf = (backend: AutomationBackend, rowId: string) =>
  Object.fromEntries(backend.nodes(rowId).map((node) => [node.key, node.status]))

const createdTypes = (backend: AutomationBackend) =>
  backend.calls
    .filter((call) => call.command === 'create_task' || call.command === 'create_task_group')
    .map((call) => call.payload.productType)

describe('a run of one row', () => {
  it('creates the product, runs every enabled node in order and ends completed_success', async () => {
    const backend = createAutomationBackend()
    const row = await runRow(backend, automationRow('r1', fullConfig))

    expect(createdTypes(backend)).toEqual([
      featureProductTypes.productSetImage,
      featureProductTypes.productDetailImage,
      featureProductTypes.sellingPointConversionImage,
      featureProductTypes.amazonAPlusImage,
      featureProductTypes.productImageVideo,
      featureProductTypes.spokenCommerceVideo,
    ])
    expect(row).toMatchObject({
      status: 'completed_success',
      executedNodes: 7,
      failedNodes: 0,
      productId: 'prod-1',
      productName: 'Mug',
      productBaseImagePath: '/ws/prod-1/base.png',
      errorMessage: null,
    })
    expect(backend.node('r1', 'main_image')).toMatchObject({ status: 'success', generatedTotal: 2, failedTotal: 0 })
    // The canvas holds the base image and every result, no placeholder left.
    const items = parseSnapshot(backend.snapshots.get('prod-1')).items
    expect(items[0].assetPath).toBe('/ws/prod-1/base.png')
    expect(items.some((item) => item.assetPath?.startsWith('generating://'))).toBe(false)
    expect(items).toHaveLength(1 + 2 + 2 + 2 + 1 + 1 + 1)
    // The token travels only as the trimmed accessToken argument.
    const cloudCommands = [
      'analyze_product_image',
      'fetch_product_option',
      'generate_product_set_prompts',
      'generate_selling_point_conversion_prompt',
      'generate_main_product_video_script',
      'generate_spoken_commerce_video_prompt',
      'create_task',
      'create_task_group',
    ]
    for (const command of cloudCommands) {
      expect(new Set(backend.commands(command).map((p) => p.accessToken)), command).toEqual(new Set([token]))
    }
    expect(backend.commands('get_product_preparation_status')).toContainEqual({ productType: featureProductTypes.productSetImage, lightweight: false })
    expect(backend.saves.some((saved) => JSON.stringify(saved).includes(token))).toBe(false)
  })

  it('ends a blank-token run with 未登录 and the status of the untouched list', async () => {
    const backend = createAutomationBackend()
    const row = await runRow(backend, automationRow('r1', fullConfig), { accessToken: '  ' })
    expect(row).toMatchObject({ status: 'completed_partial', errorMessage: '未登录', executedNodes: 0 })
    expect(backend.commands('analyze_product_image')).toHaveLength(0)
  })

  it.each([
    ['a plain-text failure', () => Promise.reject('boom'), fullConfig, '商品图分析失败', 'completed_partial'],
    ['an error object', () => Promise.reject(new Error('quota exceeded')), fullConfig, 'quota exceeded', 'completed_partial'],
  ])('stops after a failed product creation (%s)', async (_, analyze, config: WorkflowAutomationConfig, message, status) => {
    const backend = createAutomationBackend()
    backend.handlers.analyze_product_image = analyze
    const row = await runRow(backend, automationRow('r1', config))
    expect(backend.node('r1', 'product_creation')).toMatchObject({ status: 'failed', failedTotal: 1, errorMessage: message })
    expect(row).toMatchObject({ status, executedNodes: 1, failedNodes: 1 })
    expect(createdTypes(backend)).toEqual([])
    if (config.mainImage) expect(backend.node('r1', 'main_image')?.status).toBe('pending')
  })

  it('ends a row with only the product creation completed_success', async () => {
    const backend = createAutomationBackend()
    const row = await runRow(backend, automationRow('r1', {}))
    expect(row).toMatchObject({ status: 'completed_success', executedNodes: 1, failedNodes: 0 })
    expect(statusOf(backend, 'r1')).toMatchObject({ main_image: 'skipped', spoken_commerce_video: 'skipped' })
  })

  it('skips settled nodes and runs a node left running from its start, reusing the product', async () => {
    const backend = createAutomationBackend()
    const productId = addProduct(backend)
    const row = withNodes(automationRow('r1', fullConfig, { productId, productName: 'Kettle' }), {
      product_creation: { status: 'success', generatedTotal: 1 },
      main_image: { status: 'success', generatedTotal: 2 },
      detail_image: { status: 'failed', failedTotal: 1, errorMessage: 'old' },
      selling_point_conversion: { status: 'running' },
    })
    const done = await runRow(backend, row)
    expect(backend.commands('analyze_product_image')).toHaveLength(0)
    expect(createdTypes(backend)).toEqual([
      featureProductTypes.sellingPointConversionImage,
      featureProductTypes.amazonAPlusImage,
      featureProductTypes.productImageVideo,
      featureProductTypes.spokenCommerceVideo,
    ])
    expect(done).toMatchObject({ status: 'completed_partial', executedNodes: 7, failedNodes: 1 })
  })

  it('saves the created product id first, so a run cut off after the creation reuses the product', async () => {
    const backend = createAutomationBackend()
    let atCutOff: WorkflowAutomationRow | undefined
    backend.handlers.save_product_workspace_snapshot = (p) => {
      atCutOff ??= { ...(backend.rows.get('r1') as WorkflowAutomationRow) }
      backend.snapshots.set(p.productId as string, p.snapshotJson as string)
      return null
    }
    await runRow(backend, automationRow('r1', {}))
    expect(atCutOff).toMatchObject({ productId: 'prod-1', productName: 'Mug' })
    expect(backend.commands('get_product_workspace_snapshot')).toHaveLength(0)

    // The application ended there; the row is queued again and resumed.
    const resumed = await runRow(backend, { ...(atCutOff as WorkflowAutomationRow), status: 'running' })
    expect(backend.commands('analyze_product_image')).toHaveLength(1)
    expect([...backend.products.keys()]).toEqual(['prod-1'])
    expect(resumed).toMatchObject({ productId: 'prod-1', status: 'completed_success' })
  })

  it('analyses the picture again when the saved product was deleted', async () => {
    const backend = createAutomationBackend()
    const row = await runRow(backend, automationRow('r1', {}, { productId: 'prod-gone' }))
    expect(backend.commands('analyze_product_image')).toHaveLength(1)
    expect(row.productId).toBe('prod-1')
  })
})

describe('resuming an interrupted node', () => {
  it('waits on the tasks the node already created instead of creating them again', async () => {
    const backend = createAutomationBackend()
    const productId = addProduct(backend)
    backend.tasks.set('t-a', { id: 't-a', productType: featureProductTypes.productSetImage, status: 'success', output: { primaryPath: '/out/a.png' } })
    backend.tasks.set('t-b', { id: 't-b', productType: featureProductTypes.productSetImage, status: 'running' })
    backend.taskOutcome = () => undefined
    backend.handlers.get_task = (p) => {
      const task = backend.tasks.get(p.taskId as string)
      if (task?.status === 'running') backend.finishTask('t-b', 'failed')
      return task ? { ...task } : null
    }
    const row = withNodes(automationRow('r1', { mainImage: fullConfig.mainImage }, { productId }), {
      product_creation: { status: 'success', generatedTotal: 1 },
      main_image: {
        status: 'running',
        awaiting: { group: true, parentTaskId: 'root', tasks: [{ taskId: 't-a', label: 'A' }, { taskId: 't-b', label: 'B' }] },
      },
    })
    const done = await runRow(backend, row)
    expect(createdTypes(backend)).toEqual([])
    expect(backend.commands('generate_product_set_prompts')).toHaveLength(0)
    expect(backend.node('r1', 'main_image')).toMatchObject({ status: 'success', generatedTotal: 1, failedTotal: 1, errorMessage: null })
    expect(backend.node('r1', 'main_image')?.awaiting).toBeUndefined()
    expect(done.status).toBe('completed_success')
  })

  it('records the created tasks before it waits, so a restart can take them up', async () => {
    const backend = createAutomationBackend()
    backend.taskOutcome = () => undefined
    let seenWhileWaiting: WorkflowNodeState | undefined
    backend.handlers.sync_cloud_tasks = () => {
      seenWhileWaiting ??= backend.node('r1', 'amazon_a_plus')
      return []
    }
    await runRow(backend, automationRow('r1', { amazonAPlus: fullConfig.amazonAPlus }))
    expect(seenWhileWaiting).toMatchObject({
      status: 'running',
      awaiting: { group: false, parentTaskId: 'task-1', tasks: [{ taskId: 'task-1', label: '亚马逊A+图' }] },
    })
  })
})

describe('errors that end the run', () => {
  it('mark the interrupted node failed so that it can be retried', async () => {
    const backend = createAutomationBackend()
    backend.handlers.get_task = () => Promise.reject('database is locked')
    const row = await runRow(backend, automationRow('r1', { amazonAPlus: fullConfig.amazonAPlus, mainProductVideo: fullConfig.mainProductVideo }, { errorMessage: 'earlier' }))
    expect(backend.node('r1', 'amazon_a_plus')).toMatchObject({ status: 'failed', failedTotal: 1, errorMessage: 'database is locked' })
    expect(backend.node('r1', 'main_product_video')?.status).toBe('pending')
    expect(row).toMatchObject({ status: 'completed_partial', errorMessage: 'earlier；database is locked', executedNodes: 2, failedNodes: 1 })

    delete backend.handlers.get_task
    await retryWorkflowAutomationNode(
      { taskId: 'r1', nodeKey: 'amazon_a_plus', accessToken: token, definitions: allDefinitions },
      backend.deps,
    )
    expect(backend.node('r1', 'amazon_a_plus')?.status).toBe('success')
    expect(backend.rows.get('r1')).toMatchObject({ status: 'completed_partial', errorMessage: null })
  })

  it('end on the first node that needs an unreadable product, which can then be retried', async () => {
    const backend = createAutomationBackend()
    const productId = addProduct(backend)
    backend.handlers.get_library_product = () => Promise.reject('database is locked')
    const row = withNodes(automationRow('r1', { mainImage: fullConfig.mainImage }, { productId }), {
      product_creation: { status: 'success', generatedTotal: 1 },
    })
    const done = await runRow(backend, row)
    expect(backend.node('r1', 'product_creation')?.status).toBe('success')
    expect(backend.node('r1', 'main_image')).toMatchObject({ status: 'failed', errorMessage: 'database is locked' })
    expect(done).toMatchObject({ status: 'completed_partial', errorMessage: 'database is locked' })
  })

  it('end on a failed preparation-status query before any task is created', async () => {
    const backend = createAutomationBackend()
    backend.handlers.get_product_preparation_status = () => Promise.reject('database is locked')
    const row = await runRow(backend, automationRow('r1', { mainImage: fullConfig.mainImage, amazonAPlus: fullConfig.amazonAPlus }))
    expect(backend.node('r1', 'main_image')).toMatchObject({ status: 'failed', errorMessage: 'database is locked' })
    expect(backend.node('r1', 'amazon_a_plus')?.status).toBe('pending')
    expect(createdTypes(backend)).toEqual([])
    expect(row).toMatchObject({ status: 'completed_partial', errorMessage: 'database is locked' })
  })

  it('fail a group node with its group message and let the run go on', async () => {
    const backend = createAutomationBackend()
    backend.handlers.get_task = () => Promise.reject('read failed')
    await runRow(backend, automationRow('r1', { mainImage: fullConfig.mainImage }))
    expect(backend.node('r1', 'main_image')).toMatchObject({
      status: 'failed',
      failedTotal: 2,
      errorMessage: '创建主图套图任务组失败：read failed',
    })
    expect(backend.rows.get('r1')?.errorMessage).toBeNull()
  })

  it('reject only when the row cannot be saved', async () => {
    const backend = createAutomationBackend()
    backend.handlers.update_workflow_automation_task = () => Promise.reject('disk full')
    await expect(
      runWorkflowAutomationTask(automationRow('r1', {}), { accessToken: token, definitions: allDefinitions }, backend.deps),
    ).rejects.toBe('disk full')
  })
})

describe('waiting for tasks', () => {
  it('spends 900 polls on a task that stays queued, then counts it failed on the canvas', async () => {
    const backend = createAutomationBackend()
    backend.taskOutcome = () => undefined
    await runRow(backend, automationRow('r1', { amazonAPlus: fullConfig.amazonAPlus }))
    expect(backend.commands('get_task')).toHaveLength(maxPollsPerTask + 1)
    expect(backend.sleeps).toEqual(Array(maxPollsPerTask).fill(pollIntervalMs))
    expect(backend.node('r1', 'amazon_a_plus')).toMatchObject({
      status: 'failed',
      failedTotal: 1,
      errorMessage: 'A+ 生成任务未成功，请到任务记录查看',
    })
    const placeholder = parseSnapshot(backend.snapshots.get('prod-1')).items[1]
    expect(placeholder).toMatchObject({ assetPath: 'generating://task-1', generating: { status: 'failed' } })
  })

  it('keeps polling a success without a local result file', async () => {
    const backend = createAutomationBackend()
    backend.taskOutcome = () => ({ status: 'success' })
    await runRow(backend, automationRow('r1', { mainProductVideo: fullConfig.mainProductVideo }))
    expect(backend.commands('get_task')).toHaveLength(maxPollsPerTask + 1)
    expect(backend.node('r1', 'main_product_video')?.status).toBe('failed')
  })

  it('finishes a group with one success as success with the failures counted', async () => {
    const backend = createAutomationBackend()
    const config = { mainImage: { ...fullConfig.mainImage!, mainTypeValues: ['white', 'scene', 'detail'] } }
    backend.taskOutcome = (task) => (task.id === 'task-3' ? { status: 'success', path: '/out/3.png' } : { status: 'failed' })
    await runRow(backend, automationRow('r1', config))
    expect(backend.node('r1', 'main_image')).toMatchObject({ status: 'success', generatedTotal: 1, failedTotal: 2, errorMessage: null })
    backend.taskOutcome = () => ({ status: 'canceled' })
    await runRow(backend, automationRow('r2', config))
    expect(backend.node('r2', 'main_image')).toMatchObject({
      status: 'failed',
      generatedTotal: 0,
      failedTotal: 3,
      errorMessage: '部分主图子任务未成功，请到任务记录查看详情',
    })
  })

  it('serialises snapshot edits of one product so none is lost', async () => {
    const backend = createAutomationBackend()
    const add = (path: string) => (text: string | null) => {
      const doc = parseSnapshot(text)
      doc.items.push({ assetPath: path })
      return JSON.stringify(doc)
    }
    await Promise.all(['/a.png', '/b.png', '/c.png'].map((path) => editSnapshot(backend.deps, 'p1', add(path))))
    expect(parseSnapshot(backend.snapshots.get('p1')).items.map((item) => item.assetPath)).toEqual(['/a.png', '/b.png', '/c.png'])
  })
})

describe('node retry', () => {
  const failedMain = () =>
    withNodes(automationRow('r1', { mainImage: fullConfig.mainImage }, { status: 'completed_failed', productId: 'prod-9' }), {
      product_creation: { status: 'success', generatedTotal: 1 },
      main_image: { status: 'failed', failedTotal: 2, errorMessage: 'x' },
    })

  it.each([
    ['an unknown row', 'nope', 'main_image', {}, '未找到该工作流任务。'],
    ['a queued row', 'r1', 'main_image', { status: 'queued' }, '任务执行中，请稍后再试。'],
    ['a running row', 'r1', 'main_image', { status: 'running' }, '任务执行中，请稍后再试。'],
    ['a node the list lacks', 'r1', 'amazon_a_plus', {}, '未找到该节点。'],
    ['a node that is not enabled', 'r1', 'detail_image', {}, '该节点未启用，无法重新执行。'],
    ['a node that succeeded', 'r1', 'product_creation', {}, '仅失败节点可重新执行。'],
  ] as const)('refuses %s and changes nothing', async (_, taskId, nodeKey, overrides, message) => {
    const backend = createAutomationBackend()
    const row = failedMain()
    const nodes = normalizeWorkflowNodeStates(row.nodesStateJson, row.productId).filter((n) => n.key !== 'amazon_a_plus')
    backend.rows.set('r1', { ...row, nodesStateJson: serializeWorkflowNodeStates(nodes), ...overrides })
    await expect(
      retryWorkflowAutomationNode({ taskId, nodeKey, accessToken: token, definitions: allDefinitions }, backend.deps),
    ).rejects.toThrow(message)
    expect(backend.saves).toHaveLength(0)
  })

  it('re-runs a failed node alone and recomputes the completed status', async () => {
    const backend = createAutomationBackend()
    addProduct(backend)
    backend.rows.set('r1', failedMain())
    let statusDuringRun = ''
    backend.handlers.generate_product_set_prompts = (p) => {
      statusDuringRun = backend.rows.get('r1')?.status ?? ''
      return { mainPrompts: Object.fromEntries((p.mainImageTypes as string[]).map((t) => [t, `p ${t}`])) }
    }
    await retryWorkflowAutomationNode({ taskId: 'r1', nodeKey: 'main_image', accessToken: token, definitions: allDefinitions }, backend.deps)
    expect(statusDuringRun).toBe('running')
    expect(backend.commands('analyze_product_image')).toHaveLength(0)
    expect(backend.rows.get('r1')).toMatchObject({ status: 'completed_success', executedNodes: 2, failedNodes: 0 })
  })
})
