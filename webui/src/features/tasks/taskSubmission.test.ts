import { describe, expect, it, vi } from 'vitest'
import { featureProductTypes } from '../../shared/features/vocabulary'
import type { JsonObject, ProductDefinition, TaskFormField } from '../../shared/ipc/types'
import { backend, fakeIpcClient, type FakeHandler } from '../../test/fakeIpc'
import { applyProductDefaults, removeBackgroundPrompt, submitTask, type SubmissionState } from './taskSubmission'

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

function setup(overrides: Partial<SubmissionState> = {}, handlers: Record<string, FakeHandler> = {}) {
  backend.reset()
  backend.handlers = {
    create_task: () => ({ id: 'task-1' }),
    create_task_group: () => ({ root: { id: 'task-root' }, children: [] }),
    ...handlers,
  }
  const state: SubmissionState = {
    product: cloudProduct,
    formValues: { image: ' /in/a.png ', model_key: '', hd: 'true', custom_base_name: '' },
    preparation: { status: 'ready', message: 'cloudNoLocalRuntime' },
    runtimeStatus: { state: 'ready' },
    hasPackage: true,
    accessToken: ' tok-1 ',
    pointsRules,
    pointsBalance: 100,
    ...overrides,
  }
  const env = {
    client: fakeIpcClient(),
    translate,
    localizePreparationMessage: (message: string) => `prep:${message}`,
    toastError: vi.fn(),
    setError: vi.fn(),
    setSubmitting: vi.fn(),
    onCreated: vi.fn(async (_product: ProductDefinition, _taskId: string | undefined) => undefined),
  }
  return { state, env }
}

const localState: Partial<SubmissionState> = {
  product: localProduct,
  formValues: { files: ['/in/a.png'], image: '', output_dir: '' },
  accessToken: '',
}

describe('submission checks', () => {
  // Each check breaks its own condition and every later one; the earliest wins.
  const localBreakers: [string, (s: SubmissionState) => void][] = [
    ['task.dialog.noProduct', (s) => void (s.product = null)],
    ['task.dialog.fillRequiredField {"label":"FILES"}', (s) => void (s.formValues = { ...s.formValues, files: [] })],
    ['task.dialog.checkingPreparation', (s) => void (s.preparation = null)],
    ['prep:notReadyReasons:reasonWorkflowMissing', (s) => void (s.preparation = { status: 'not_ready', message: 'notReadyReasons:reasonWorkflowMissing' })],
    ['task.dialog.localRuntimeBlocked', (s) => void (s.runtimeStatus = { state: 'skipped' })],
    ['Runtime is starting', (s) => void (s.runtimeStatus = { state: 'starting', message: 'Runtime is starting' })],
    ['task.dialog.runtimeNotReady', (s) => void (s.runtimeStatus = { state: 'starting', message: '  ' })],
    ['task.dialog.missingPackage', (s) => void (s.hasPackage = false)],
  ]

  it.each(localBreakers.map(([message], index) => [message, index] as const))('stops with %s and calls nothing', async (message, index) => {
    const { state, env } = setup(localState)
    for (const [, breaker] of localBreakers.slice(index).reverse()) breaker(state)
    await submitTask(state, env)
    expect(env.setError).toHaveBeenNthCalledWith(1, '')
    expect(env.setError).toHaveBeenLastCalledWith(message)
    expect(backend.sent()).toEqual([])
    expect(env.setSubmitting).not.toHaveBeenCalled()
    expect(env.toastError).not.toHaveBeenCalled()
  })

  it('a required switch that is off stops the submission', async () => {
    const product = { ...cloudProduct, form: { fields: [field('consent', 'switch', true)] } }
    const { state, env } = setup({ product, formValues: { consent: 'no' } })
    await submitTask(state, env)
    expect(env.setError).toHaveBeenLastCalledWith('task.dialog.fillRequiredField {"label":"CONSENT"}')
    expect(backend.sent()).toEqual([])
  })

  it('a cloud product without a token asks to sign in before pricing', async () => {
    const { state, env } = setup({ accessToken: '   ', pointsBalance: 0 })
    await submitTask(state, env)
    expect(env.setError).toHaveBeenLastCalledWith('task.dialog.missingAccessToken')
    expect(env.toastError).not.toHaveBeenCalled()
    expect(backend.sent()).toEqual([])
  })

  it.each([
    [30, true],
    [29, false],
  ])('three files at 10 each with balance %i: submitted %s', async (balance, submitted) => {
    const product = { ...cloudProduct, batchPolicy: { enabled: true, sourceField: 'image', splitMode: 'per_file' } }
    const { state, env } = setup({
      product,
      pointsBalance: balance,
      formValues: { image: ['/a.png', '/b.png', '/c.png'], model_key: '', hd: false, custom_base_name: '' },
    })
    await submitTask(state, env)
    if (submitted) {
      expect(backend.commands()).toEqual(['create_task_group'])
      expect(env.toastError).not.toHaveBeenCalled()
    } else {
      expect(backend.commands()).toEqual([])
      expect(env.toastError).toHaveBeenCalledWith(
        'task.dialog.insufficientPoints {"total":30,"count":3,"perTask":10,"balance":29}',
      )
    }
  })
})

describe('routing and creation', () => {
  it('a cloud product sends one normalised input and the token only beside it', async () => {
    const { state, env } = setup()
    await submitTask(state, env)
    expect(backend.commands()).toEqual(['create_task'])
    expect(backend.sent()[0][1]).toEqual({
      productType: 'cloud.product_main_image',
      input: { image: '/in/a.png', model_key: 'std', hd: true, custom_base_name: '' },
      accessToken: 'tok-1',
    })
    expect(JSON.stringify(backend.sent()[0][1].input)).not.toContain('tok-1')
    expect(env.onCreated).toHaveBeenCalledWith(cloudProduct, 'task-1')
    expect(env.setError.mock.calls).toEqual([['']])
    expect(env.setSubmitting.mock.calls).toEqual([[true], [false]])
  })

  it.each([
    [['/in/a.png', '/in/b.png', '/in/c.png'], 'create_task_group', 'task-root'],
    [['/in/a.png'], 'create_task', 'task-1'],
  ])('a local per-file batch of %j goes through %s without a token', async (files, command, id) => {
    const { state, env } = setup({ ...localState, formValues: { files, image: '', output_dir: '  ' } })
    await submitTask(state, env)
    expect(backend.commands()).toEqual([command])
    const sent = backend.sent()[0][1]
    const inputs = (command === 'create_task' ? [sent.input] : sent.inputs) as JsonObject[]
    expect(inputs).toEqual(files.map((path) => ({ image: path, output_dir: '0' })))
    expect(sent.accessToken).toBeNull()
    expect(env.onCreated).toHaveBeenCalledWith(localProduct, id)
  })

  it('a colour batch builds its inputs and sends the user token with the group', async () => {
    const product: ProductDefinition = {
      productType: featureProductTypes.batchColorReplace,
      executionMode: 'cloud',
      form: { fields: [field('model_display', 'brush_mask_canvas', true), field('color_palette', 'color_palette', true)] },
    }
    const brush = JSON.stringify({ sourceImage: '/m/shoe.jpg', maskImage: '/m/mask.jpg' })
    const { state, env } = setup(
      {
        product,
        pointsRules: [{ productType: featureProductTypes.batchColorReplace, pointsCost: 5 }],
        formValues: { model_display: brush, color_palette: ['#ff0000', '#00ff00'] },
      },
      {
        prepare_brush_edit_square_assets: () => ({
          paddedImagePath: '/m/sq.png',
          paddedMaskPath: '/m/sqm.png',
          squarePad: { originalWidth: 1, originalHeight: 2, padX: 0, padY: 0, squareSize: 2, applied: true },
        }),
      },
    )
    await submitTask(state, env)
    expect(backend.commands()).toEqual(['prepare_brush_edit_square_assets', 'create_task_group'])
    const sent = backend.sent()[1][1]
    expect(sent.accessToken).toBe('tok-1')
    expect((sent.inputs as JsonObject[]).map((input) => input.custom_base_name)).toEqual(['shoe_color_FF0000', 'shoe_color_00FF00'])
  })

  it('a failed video creation removes every frame strip and reports the error inline', async () => {
    const product: ProductDefinition = {
      productType: featureProductTypes.videoProductReplacePreAnalysis,
      executionMode: 'cloud',
      form: { fields: [field('videos', 'taskfile', true), field('reference_image', 'image_path', true)] },
      batchPolicy: { enabled: true, sourceField: 'videos', inputField: 'image', splitMode: 'per_file' },
    }
    let strip = 0
    const { state, env } = setup(
      { product, formValues: { videos: ['/v/a.mp4', '/v/b.mp4'], reference_image: '/r.png' } },
      {
        build_video_frame_strip_png: () => ({ compositeAbsolutePath: `/s/${++strip}.png`, durationSec: 3, cellWidth: 1, cellHeight: 1, gridCols: 1 }),
        create_task_group: () => new Error('required task field is missing: prompt'),
        remove_file_if_exists: () => new Error('busy'),
      },
    )
    await submitTask(state, env)
    expect(backend.sent().map(([c, p]) => [c, p.filePath ?? null])).toEqual([
      ['build_video_frame_strip_png', null],
      ['build_video_frame_strip_png', null],
      ['create_task_group', null],
      ['remove_file_if_exists', '/s/1.png'],
      ['remove_file_if_exists', '/s/2.png'],
    ])
    expect(env.setError).toHaveBeenLastCalledWith('task.dialog.createFailed', 'required task field is missing: prompt')
    expect(env.onCreated).not.toHaveBeenCalled()
    expect(env.setSubmitting.mock.calls).toEqual([[true], [false]])
  })

  it.each([
    ['积分不足，请充值', 'toast', '积分不足，请充值'],
    ['视频时长须在 2～15 秒之间（当前约 1.00 秒），任务未创建。', 'toast', 'The video must be 2–15 seconds long (it is about 1.00 s). No task was created.'],
    ['product not found: x', 'inline', ['task.dialog.createFailed', 'product not found: x']],
    ['app_state_product_not_found', 'inline', ['Product not found.', undefined]],
    ['   ', 'inline', ['task.dialog.createFailed', undefined]],
  ])('a create failure %j is shown as %s', async (text, where, shown) => {
    const { state, env } = setup({}, { create_task: () => new Error(text) })
    await submitTask(state, env)
    if (where === 'toast') expect(env.toastError).toHaveBeenCalledWith(shown)
    else expect(env.setError).toHaveBeenLastCalledWith(...shown)
    expect(env.onCreated).not.toHaveBeenCalled()
  })

  it('a failure after the tasks exist is reported like a failed creation', async () => {
    const { state, env } = setup()
    env.onCreated.mockRejectedValueOnce(new Error('dashboard gone'))
    await submitTask(state, env)
    expect(env.setError).toHaveBeenLastCalledWith('task.dialog.createFailed', 'dashboard gone')
    expect(env.setSubmitting.mock.calls).toEqual([[true], [false]])
  })
})

describe('product defaults', () => {
  it.each([
    [featureProductTypes.modelGenerate, { custom_base_name: ' ', model_name: ' Anna ' }, { custom_base_name: 'Anna', model_name: ' Anna ' }],
    [featureProductTypes.modelGenerate, { custom_base_name: 'mine', model_name: 'Anna' }, { custom_base_name: 'mine', model_name: 'Anna' }],
    [featureProductTypes.sceneGenerate, { custom_base_name: '', scene_name: 'Beach' }, { custom_base_name: 'Beach', scene_name: 'Beach' }],
    ['cloud.other', { custom_base_name: '', model_name: 'Anna' }, { custom_base_name: '', model_name: 'Anna' }],
  ])('%s %j', (type, input, expected) => {
    expect(applyProductDefaults(type, input)).toEqual(expected)
  })

  it.each([
    [' red cup ', '重点保留主体内容：red cup。除背景外不要删除或改写该主体的结构、材质、文字与关键特征。'],
    ['  ', '若图中存在多个元素，以主体商品为优先保留对象，其余非主体背景元素应移除。'],
  ])('background removal with subject %j', (subject, tail) => {
    const out = applyProductDefaults(featureProductTypes.ecomRemoveBackground, { image: '/a.png', preserve_subject: subject })
    expect(out).toEqual({ image: '/a.png', prompt: `${removeBackgroundPrompt} ${tail}` })
  })
})
