import { describe, expect, it, vi } from 'vitest'
import type { JsonObject, ProductDefinition, TaskFormField } from '../../shared/ipc/types'
import { fakeIpcClient } from '../../test/fakeIpc'
import { applyProductDefaults, removeBackgroundPrompt, submitTask, type TaskSubmitArgs } from './taskSubmission'

type Call = [string, JsonObject | undefined]

// A client over a fake shell call: records every command and answers from
// the table (an Error rejects with its message as the backend's text).
function fakeClient(answers: Record<string, unknown> = {}) {
  const calls: Call[] = []
  const invoke = vi.fn(async (command: string, args?: JsonObject) => {
    calls.push([command, args])
    const reply = typeof answers[command] === 'function' ? (answers[command] as () => unknown)() : answers[command]
    if (reply instanceof Error) throw reply.message
    return reply
  })
  const client = fakeIpcClient(invoke)
  return { client, calls, commands: () => calls.map(([command]) => command), payload: (i: number) => calls[i][1]?.payload as JsonObject }
}

const translate = (key: string, params?: Record<string, unknown>) => (params ? `${key} ${JSON.stringify(params)}` : key)

const field = (key: string, type: string, required = false, extra: Partial<TaskFormField> = {}): TaskFormField => ({
  key,
  label: key.toUpperCase(),
  type,
  required,
  ...extra,
})

const localProduct: ProductDefinition = {
  productType: 'local.scene_image',
  executionMode: 'local',
  productPackageRef: 'pkg@1',
  form: { fields: [field('files', 'taskfile', true), field('image', 'text'), field('output_dir', 'directory_path')] },
  batchPolicy: { enabled: true, sourceField: 'files', inputField: 'image', splitMode: 'per_file' },
  outputPolicy: { enabled: true, directoryField: 'output_dir' },
}

const cloudProduct: ProductDefinition = {
  productType: 'cloud.product_main_image',
  executionMode: 'cloud',
  form: {
    fields: [
      field('image', 'text', true),
      field('model_key', 'select', false, { options: [{ label: 'Std', value: 'std' }] }),
      field('hd', 'switch'),
      field('custom_base_name', 'text'),
    ],
  },
}

const pointsRules = [{ productType: 'cloud.product_main_image', modelKey: '', pointsCost: 10 }]

function setup(overrides: Partial<TaskSubmitArgs> = {}, answers: Record<string, unknown> = {}) {
  const fake = fakeClient({ create_task: { id: 'task-1' }, create_task_group: { root: { id: 'task-root' }, children: [] }, ...answers })
  const order: string[] = []
  const args: TaskSubmitArgs = {
    formValues: { image: ' /in/a.png ', model_key: '', hd: 'true', custom_base_name: '' },
    hasSelectedProductPackage: true,
    onTaskCreated: vi.fn(),
    pointsBalance: 100,
    pointsRules,
    refreshDashboard: vi.fn(async () => void order.push('dashboard')),
    refreshSessionPoints: vi.fn(async () => void order.push('points')),
    requiresLocalRuntime: false,
    runtimeMessage: null,
    runtimeReady: true,
    runtimeState: 'ready',
    selectedProductDefinition: cloudProduct,
    selectedProductPreparation: { status: 'ready', message: 'cloudNoLocalRuntime' },
    sessionAccessToken: ' tok-1 ',
    setError: vi.fn(),
    setFormValues: vi.fn(),
    setIsTaskDialogOpen: vi.fn(),
    ...overrides,
  }
  const env = {
    client: fake.client,
    translate,
    localizePreparationMessage: (message: string) => `prep:${message}`,
    toastError: vi.fn(),
    setSubmitting: vi.fn(),
    selectedProductType: vi.fn(() => args.selectedProductDefinition?.productType),
  }
  return { ...fake, args, env, order }
}

const localArgs: Partial<TaskSubmitArgs> = {
  selectedProductDefinition: localProduct,
  requiresLocalRuntime: true,
  formValues: { files: ['/in/a.png'], image: '', output_dir: '' },
  sessionAccessToken: '',
}

describe('submission checks', () => {
  // Each check breaks its own condition and every later one; the earliest wins.
  const localBreakers: [string, (a: TaskSubmitArgs) => void][] = [
    ['task.dialog.noProduct', (a) => void (a.selectedProductDefinition = null)],
    ['task.dialog.fillRequiredField {"label":"FILES"}', (a) => void (a.formValues = { ...a.formValues, files: [] })],
    ['task.dialog.checkingPreparation', (a) => void (a.selectedProductPreparation = null)],
    ['prep:notReadyReasons:reasonWorkflowMissing', (a) => void (a.selectedProductPreparation = { status: 'not_ready', message: 'notReadyReasons:reasonWorkflowMissing' })],
    ['task.dialog.localRuntimeBlocked', (a) => void (a.runtimeState = 'skipped')],
    ['Runtime is starting', (a) => Object.assign(a, { runtimeReady: false, runtimeState: 'starting', runtimeMessage: 'Runtime is starting' })],
    ['task.dialog.runtimeNotReady', (a) => Object.assign(a, { runtimeReady: false, runtimeState: 'starting', runtimeMessage: '  ' })],
    ['task.dialog.missingPackage', (a) => void (a.hasSelectedProductPackage = false)],
  ]

  it.each(localBreakers.map(([message], index) => [message, index] as const))('stops with %s and calls nothing', async (message, index) => {
    const { args, env, calls } = setup(localArgs)
    for (const [, breaker] of localBreakers.slice(index).reverse()) breaker(args)
    await submitTask(args, env)
    expect(args.setError).toHaveBeenNthCalledWith(1, '')
    expect(args.setError).toHaveBeenLastCalledWith(message)
    expect(calls).toEqual([])
    expect(env.setSubmitting).not.toHaveBeenCalled()
    expect(env.toastError).not.toHaveBeenCalled()
  })

  it('a required switch that is off stops the submission', async () => {
    const product = { ...cloudProduct, form: { fields: [field('consent', 'switch', true)] } }
    const { args, env, calls } = setup({ selectedProductDefinition: product, formValues: { consent: 'no' } })
    await submitTask(args, env)
    expect(args.setError).toHaveBeenLastCalledWith('task.dialog.fillRequiredField {"label":"CONSENT"}')
    expect(calls).toEqual([])
  })

  it('a cloud product without a token asks to sign in before pricing', async () => {
    const { args, env, calls } = setup({ sessionAccessToken: '   ', pointsBalance: 0 })
    await submitTask(args, env)
    expect(args.setError).toHaveBeenLastCalledWith('task.dialog.missingAccessToken')
    expect(env.toastError).not.toHaveBeenCalled()
    expect(calls).toEqual([])
  })

  it.each([
    [30, true],
    [29, false],
  ])('three files at 10 each with balance %i: submitted %s', async (balance, submitted) => {
    const product = { ...cloudProduct, batchPolicy: { enabled: true, sourceField: 'image', splitMode: 'per_file' } }
    const { args, env, commands } = setup({
      selectedProductDefinition: product,
      pointsBalance: balance,
      formValues: { image: ['/a.png', '/b.png', '/c.png'], model_key: '', hd: false, custom_base_name: '' },
    })
    await submitTask(args, env)
    if (submitted) {
      expect(commands()).toEqual(['create_task_group'])
      expect(env.toastError).not.toHaveBeenCalled()
    } else {
      expect(commands()).toEqual([])
      expect(env.toastError).toHaveBeenCalledWith(
        'task.dialog.insufficientPoints {"total":30,"taskCount":3,"perTask":10,"balance":29}',
      )
    }
  })
})

describe('routing and creation', () => {
  it('a cloud product sends one normalised input and the token only beside it', async () => {
    const { args, env, calls, payload, order } = setup()
    await submitTask(args, env)
    expect(calls.map(([c]) => c)).toEqual(['create_task'])
    expect(payload(0)).toEqual({
      productType: 'cloud.product_main_image',
      input: { image: '/in/a.png', model_key: 'std', hd: true, custom_base_name: '' },
      accessToken: 'tok-1',
    })
    expect(JSON.stringify(payload(0).input)).not.toContain('tok-1')
    expect(args.onTaskCreated).toHaveBeenCalledWith('task-1')
    expect(order).toEqual(['dashboard', 'points'])
    expect(args.setFormValues).toHaveBeenCalledWith({ image: '', model_key: '', hd: false, custom_base_name: '' })
    expect(args.setIsTaskDialogOpen).toHaveBeenCalledWith(false)
    expect(env.setSubmitting.mock.calls).toEqual([[true], [false]])
  })

  it('a product opened while the tasks were created keeps its form and dialog', async () => {
    const { args, env, order } = setup()
    env.selectedProductType.mockReturnValue('cloud.other')
    await submitTask(args, env)
    expect(args.onTaskCreated).toHaveBeenCalledWith('task-1')
    expect(order).toEqual(['dashboard', 'points'])
    expect(args.setFormValues).not.toHaveBeenCalled()
    expect(args.setIsTaskDialogOpen).not.toHaveBeenCalled()
    expect(args.setError).toHaveBeenLastCalledWith('')
  })

  it.each([
    [['/in/a.png', '/in/b.png', '/in/c.png'], 'create_task_group', 'task-root'],
    [['/in/a.png'], 'create_task', 'task-1'],
  ])('a local per-file batch of %j goes through %s without a token', async (files, command, id) => {
    const { args, env, calls, payload } = setup({ ...localArgs, formValues: { files, image: '', output_dir: '  ' } })
    await submitTask(args, env)
    expect(calls.map(([c]) => c)).toEqual([command])
    const sent = payload(0)
    const inputs = (command === 'create_task' ? [sent.input] : sent.inputs) as JsonObject[]
    expect(inputs).toEqual(files.map((path) => ({ image: path, output_dir: '0' })))
    expect(sent.accessToken).toBeNull()
    expect(args.onTaskCreated).toHaveBeenCalledWith(id)
  })

  it('a colour batch builds its inputs and sends the user token with the group', async () => {
    const product: ProductDefinition = {
      productType: 'cloud.batch_color_replace',
      executionMode: 'cloud',
      form: { fields: [field('model_display', 'brush_mask_canvas', true), field('color_palette', 'color_palette', true)] },
    }
    const brush = JSON.stringify({ sourceImage: '/m/shoe.jpg', maskImage: '/m/mask.jpg' })
    const { args, env, calls, payload } = setup(
      {
        selectedProductDefinition: product,
        pointsRules: [{ productType: 'cloud.batch_color_replace', pointsCost: 5 }],
        formValues: { model_display: brush, color_palette: ['#ff0000', '#00ff00'] },
      },
      {
        prepare_brush_edit_square_assets: {
          paddedImagePath: '/m/sq.png',
          paddedMaskPath: '/m/sqm.png',
          squarePad: { originalWidth: 1, originalHeight: 2, padX: 0, padY: 0, squareSize: 2, applied: true },
        },
      },
    )
    await submitTask(args, env)
    expect(calls.map(([c]) => c)).toEqual(['prepare_brush_edit_square_assets', 'create_task_group'])
    const sent = payload(1)
    expect(sent.accessToken).toBe('tok-1')
    expect((sent.inputs as JsonObject[]).map((input) => input.custom_base_name)).toEqual(['shoe_color_FF0000', 'shoe_color_00FF00'])
  })

  it('a failed video creation removes every frame strip and reports the error inline', async () => {
    const product: ProductDefinition = {
      productType: 'cloud.video_product_replace_pre_analysis',
      executionMode: 'cloud',
      form: { fields: [field('videos', 'taskfile', true), field('reference_image', 'image_path', true)] },
      batchPolicy: { enabled: true, sourceField: 'videos', inputField: 'image', splitMode: 'per_file' },
    }
    let strip = 0
    const { args, env, calls } = setup(
      { selectedProductDefinition: product, formValues: { videos: ['/v/a.mp4', '/v/b.mp4'], reference_image: '/r.png' } },
      {
        build_video_frame_strip_png: () => ({ compositeAbsolutePath: `/s/${++strip}.png`, durationSec: 3, cellWidth: 1, cellHeight: 1, gridCols: 1 }),
        create_task_group: new Error('required task field is missing: prompt'),
        remove_file_if_exists: () => new Error('busy'),
      },
    )
    await submitTask(args, env)
    expect(calls.map(([c, a]) => [c, (a?.payload as JsonObject).filePath ?? null])).toEqual([
      ['build_video_frame_strip_png', null],
      ['build_video_frame_strip_png', null],
      ['create_task_group', null],
      ['remove_file_if_exists', '/s/1.png'],
      ['remove_file_if_exists', '/s/2.png'],
    ])
    expect(args.setError).toHaveBeenLastCalledWith('required task field is missing: prompt')
    expect(args.setIsTaskDialogOpen).not.toHaveBeenCalled()
    expect(env.setSubmitting.mock.calls).toEqual([[true], [false]])
  })

  it.each([
    ['积分不足，请充值', 'toast', '积分不足，请充值'],
    ['视频时长须在 2～15 秒之间（当前约 1.00 秒），任务未创建。', 'toast', '视频时长须在 2～15 秒之间（当前约 1.00 秒），任务未创建。'],
    ['product not found: x', 'inline', 'product not found: x'],
    ['   ', 'inline', 'task.dialog.createFailed'],
  ])('a create failure %j is shown as %s', async (text, where, shown) => {
    const { args, env } = setup({}, { create_task: new Error(text) })
    await submitTask(args, env)
    if (where === 'toast') expect(env.toastError).toHaveBeenCalledWith(shown)
    else expect(args.setError).toHaveBeenLastCalledWith(shown)
    expect(args.onTaskCreated).not.toHaveBeenCalled()
  })
})

describe('product defaults', () => {
  it.each([
    ['cloud.model_generate', { custom_base_name: ' ', model_name: ' Anna ' }, { custom_base_name: 'Anna', model_name: ' Anna ' }],
    ['cloud.model_generate', { custom_base_name: 'mine', model_name: 'Anna' }, { custom_base_name: 'mine', model_name: 'Anna' }],
    ['cloud.scene_generate', { custom_base_name: '', scene_name: 'Beach' }, { custom_base_name: 'Beach', scene_name: 'Beach' }],
    ['cloud.other', { custom_base_name: '', model_name: 'Anna' }, { custom_base_name: '', model_name: 'Anna' }],
  ])('%s %j', (type, input, expected) => {
    expect(applyProductDefaults(type, input)).toEqual(expected)
  })

  it.each([
    [' red cup ', '重点保留主体内容：red cup。除背景外不要删除或改写该主体的结构、材质、文字与关键特征。'],
    ['  ', '若图中存在多个元素，以主体商品为优先保留对象，其余非主体背景元素应移除。'],
  ])('background removal with subject %j', (subject, tail) => {
    const out = applyProductDefaults('cloud.ecom_remove_background', { image: '/a.png', preserve_subject: subject })
    expect(out).toEqual({ image: '/a.png', prompt: `${removeBackgroundPrompt} ${tail}` })
  })
})
