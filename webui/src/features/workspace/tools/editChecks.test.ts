import { describe, expect, it, vi } from 'vitest'
import type { ProductPointsRuleRow } from '../../../shared/ipc/types'
import { submitBrushEdit, submitOneStepEdit, type BrushDeps, type BrushRequest, type OneStepRequest } from './editChecks'

const frame = { x: 10, y: 20, width: 300, height: 200 }
const rules: ProductPointsRuleRow[] = [
  { productType: 'cloud.ecom_remove_background', modelKey: '', pointsCost: 5 },
  { productType: 'cloud.image_translate', modelKey: '', pointsCost: 4 },
  { productType: 'cloud.content_replace', modelKey: '', pointsCost: 6 },
]

function deps(over: Partial<BrushDeps> = {}) {
  const calls: string[] = []
  const record =
    <T,>(name: string, value: T) =>
    async () => {
      calls.push(name)
      return value
    }
  const all: BrushDeps = {
    readiness: vi.fn(record('readiness', { status: 'ready' })),
    createTask: vi.fn(record('createTask', { id: 'task-1' })),
    onTasksCreated: vi.fn(),
    writeMask: vi.fn(record('writeMask', '/p/.tmp/shoe_mask_1.jpg')),
    resolveIncrementalFilePath: vi.fn(record('resolve', '/p/shoe_content erased_2.png')),
    prepareSquareInput: vi.fn(
      record('prepare', {
        image: '/p/.tmp/brush_sq_image_1.png',
        reference_image: '/p/.tmp/brush_sq_mask_1.jpg',
        source_image: '/p/shoe.png',
        square_pad: { original_width: 10, original_height: 6, pad_x: 0, pad_y: 2, square_size: 10, applied: true },
      }),
    ),
  }
  const names: Record<string, string> = { resolveIncrementalFilePath: 'resolve', prepareSquareInput: 'prepare' }
  for (const [key, fn] of Object.entries(over) as [keyof BrushDeps, (...args: unknown[]) => unknown][]) {
    const wrapped = (...args: unknown[]) => {
      calls.push(names[key] ?? key)
      return fn(...args)
    }
    Object.assign(all, { [key]: vi.fn(wrapped) })
  }
  return { deps: all, calls }
}

const oneStep = (over: Partial<OneStepRequest> = {}): OneStepRequest => ({
  feature: 'removeBackground',
  label: 'Remove background',
  target: { path: '/p/shoe.png', isPlaceholder: false, frame },
  token: 'tok',
  balance: 100,
  definitionLoaded: true,
  productDir: '/p',
  pointsRules: rules,
  choices: { modelKey: 'm1', keepSubject: ' shoe ' },
  baseName: 'shoe_bg removed',
  ...over,
})

describe('one-step edits', () => {
  it('creates the task with the feature input and reports it with the item frame', async () => {
    const { deps: d } = deps()
    const outcome = await submitOneStepEdit(oneStep(), d)
    expect(outcome).toEqual({ ok: true, notice: { key: 'taskCreated', params: { feature: 'Remove background' } } })
    expect(d.readiness).toHaveBeenCalledWith('cloud.ecom_remove_background')
    expect(d.createTask).toHaveBeenCalledWith(
      'cloud.ecom_remove_background',
      { image: '/p/shoe.png', model_key: 'm1', preserve_subject: 'shoe', custom_base_name: 'shoe_bg removed', output_dir: '/p' },
      'tok',
    )
    expect(d.onTasksCreated).toHaveBeenCalledWith({
      rootTaskId: 'task-1',
      children: [{ taskId: 'task-1', typeLabel: 'Remove background' }],
      placeholderFrame: frame,
    })
  })

  it.each([
    ['imageTranslate', { modelKey: 'm', sourceLang: 'zh', targetLang: 'en', ignoreProduct: false }, 'cloud.image_translate',
      { image: '/p/shoe.png', model_key: 'm', source_lang: 'zh', target_lang: 'en', ignore_product: false, custom_base_name: 'b', output_dir: '/p' }],
    ['angleAdjust', { modelKey: 'm', anglePreset: 'left45' }, 'cloud.ecom_image_angle_adjust',
      { image: '/p/shoe.png', model_key: 'm', angle_preset: 'left45', custom_base_name: 'b', output_dir: '/p' }],
    ['imageEnhance', { modelKey: 'm' }, 'cloud.product_image_enhance',
      { image: '/p/shoe.png', model_key: 'm', custom_base_name: 'b', output_dir: '/p' }],
  ] as const)('%s sends its own input keys', async (feature, choices, productType, input) => {
    const { deps: d } = deps()
    const outcome = await submitOneStepEdit(oneStep({ feature, choices, baseName: 'b' }), d)
    expect(outcome.ok).toBe(true)
    expect(d.createTask).toHaveBeenCalledWith(productType, input, 'tok')
  })

  it('runs the checks in their order, each failure stopping before any command', async () => {
    // Every check fails at first; each step repairs the one that failed.
    let request = oneStep({
      feature: 'imageTranslate',
      label: 'Image translate',
      target: { path: 'generating://t', isPlaceholder: true, frame },
      token: '  ',
      definitionLoaded: false,
      productDir: ' ',
      balance: 3,
      choices: { modelKey: '', sourceLang: 'zh', targetLang: '' },
    })
    let readiness: BrushDeps['readiness'] = async () => {
      throw new Error('down')
    }
    const steps: [() => void, object, number][] = [
      [() => undefined, { key: 'selectExistingImage' }, 0],
      [() => (request = { ...request, target: { path: '/p/a.png', isPlaceholder: false, frame } }), { key: 'signInBefore', params: { action: 'Image translate' } }, 0],
      [() => (request = { ...request, token: 'tok' }), { key: 'configNotLoadedRetry', params: { feature: 'Image translate' } }, 0],
      [() => (request = { ...request, definitionLoaded: true }), { key: 'selectModel', params: { feature: 'Image translate' } }, 0],
      [() => (request = { ...request, choices: { ...request.choices, modelKey: 'm' } }), { key: 'selectLanguages' }, 0],
      [() => (request = { ...request, choices: { ...request.choices, targetLang: 'en' } }), { key: 'invalidProductFolder', params: { feature: 'Image translate' } }, 0],
      [() => (request = { ...request, productDir: '/p' }), { key: 'cannotVerifyEnvironment', params: { feature: 'Image translate' } }, 1],
      [() => (readiness = async () => ({ status: 'missing', message: ' Runtime missing ' })), { text: 'Runtime missing' }, 1],
      [() => (readiness = async () => ({ status: 'missing' })), { key: 'productNotReady', params: { product: 'Image translate' } }, 1],
      [() => (readiness = async () => ({ status: 'ready' })), { key: 'insufficientCredits', params: { cost: 4, balance: 3 } }, 1],
    ]
    for (const [repair, notice, readinessCalls] of steps) {
      repair()
      const { deps: d } = deps({ readiness: vi.fn(readiness) })
      expect(await submitOneStepEdit(request, d)).toEqual({ ok: false, notice })
      expect(d.readiness).toHaveBeenCalledTimes(readinessCalls)
      expect(d.createTask).not.toHaveBeenCalled()
    }
    const { deps: d } = deps()
    expect((await submitOneStepEdit({ ...request, balance: 4 }, d)).ok).toBe(true)
  })

  it('asks for a target angle before the folder', async () => {
    const { deps: d } = deps()
    const request = oneStep({ feature: 'angleAdjust', choices: { modelKey: 'm', anglePreset: ' ' }, productDir: '' })
    expect(await submitOneStepEdit(request, d)).toEqual({ ok: false, notice: { key: 'selectTargetAngle' } })
  })

  it.each([
    ['no rule and no balance', [], undefined],
    ['a free rule at balance 0', [{ productType: 'cloud.ecom_remove_background', modelKey: '', pointsCost: 0 }], 0],
  ])('creates the task at cost 0 with %s', async (_name, pointsRules, balance) => {
    const { deps: d } = deps()
    expect((await submitOneStepEdit(oneStep({ pointsRules, balance }), d)).ok).toBe(true)
    expect(d.createTask).toHaveBeenCalledTimes(1)
  })

  it.each([
    [new Error(' quota exceeded '), { text: 'quota exceeded' }],
    [{}, { key: 'createTaskFailed' }],
  ])('reports a failed creation %j as %j', async (error, notice) => {
    const { deps: d } = deps({ createTask: vi.fn(async () => Promise.reject(error)) })
    expect(await submitOneStepEdit(oneStep(), d)).toEqual({ ok: false, notice })
    expect(d.onTasksCreated).not.toHaveBeenCalled()
  })
})

const brush = (over: Partial<BrushRequest> = {}): BrushRequest => ({
  feature: 'contentErase',
  label: 'Content erase',
  target: { path: '/p/shoe.png', isPlaceholder: false, frame },
  token: 'tok',
  balance: 10,
  definitionLoaded: true,
  productDir: '/p/',
  pointsRules: rules,
  choices: { modelKey: 'e1' },
  baseName: 'shoe_content erased',
  strokes: [{ points: [{ x: 0, y: 0 }, { x: 1, y: 1 }], size: 0.1 }],
  ...over,
})

describe('brush edits', () => {
  it('writes the mask, reserves a free name and sends the square input', async () => {
    const { deps: d, calls } = deps()
    const outcome = await submitBrushEdit(brush(), d)
    expect(outcome).toEqual({ ok: true, notice: { key: 'taskCreated', params: { feature: 'Content erase' } } })
    expect(calls).toEqual(['writeMask', 'readiness', 'resolve', 'prepare', 'createTask'])
    expect(d.writeMask).toHaveBeenCalledWith('/p/shoe.png', brush().strokes, '/p/')
    expect(d.resolveIncrementalFilePath).toHaveBeenCalledWith('/p/shoe_content erased.png')
    expect(d.prepareSquareInput).toHaveBeenCalledWith('/p/shoe.png', '/p/.tmp/shoe_mask_1.jpg', '/p/')
    const [productType, input] = vi.mocked(d.createTask).mock.calls[0]
    expect(productType).toBe('cloud.content_erase')
    expect(Object.keys(input)).toEqual(['image', 'reference_image', 'source_image', 'square_pad', 'model_key', 'custom_base_name', 'output_dir'])
    expect(input).toMatchObject({ model_key: 'e1', custom_base_name: 'shoe_content erased_2', output_dir: '/p/', source_image: '/p/shoe.png' })
  })

  it('adds the replacement picture and the trimmed prompt for content replace; a JPEG keeps its extension', async () => {
    const { deps: d } = deps()
    const request = brush({
      feature: 'contentReplace',
      target: { path: '/p/shoe.JPG', isPlaceholder: false, frame },
      replacementImage: ' /q/logo.png ',
      choices: { modelKey: 'r1', extraPrompt: ' gold ' },
    })
    expect((await submitBrushEdit(request, d)).ok).toBe(true)
    expect(d.resolveIncrementalFilePath).toHaveBeenCalledWith('/p/shoe_content erased.jpg')
    expect(vi.mocked(d.createTask).mock.calls[0][1]).toMatchObject({ replacement_image: '/q/logo.png', extra_prompt: 'gold' })
  })

  it('stops a signed-out user before any file is written; the definition is checked first', async () => {
    for (const [over, notice] of [
      [{ token: '' }, { key: 'signInBefore', params: { action: 'Content erase' } }],
      [{ token: '', definitionLoaded: false }, { key: 'configNotLoaded', params: { feature: 'Content erase' } }],
    ] as const) {
      const { deps: d, calls } = deps()
      expect(await submitBrushEdit(brush(over), d)).toEqual({ ok: false, notice })
      expect(calls).toEqual([])
    }
  })

  it('runs the checks in their order', async () => {
    let request = brush({
      feature: 'contentReplace',
      label: 'Content replace',
      target: { path: ' ', isPlaceholder: false, frame },
      definitionLoaded: false,
      token: null,
      balance: 5,
      choices: { modelKey: '' },
    })
    let over: Partial<BrushDeps> = {
      writeMask: async () => undefined,
      readiness: async () => ({ status: 'x', message: 'Not ready' }),
      resolveIncrementalFilePath: async () => Promise.reject(new Error('')),
      prepareSquareInput: async () => Promise.reject(new Error('')),
    }
    const steps: [() => void, object, string[]][] = [
      [() => undefined, { key: 'selectExistingImage' }, []],
      [() => (request = { ...request, target: { path: '/p/shoe.png', isPlaceholder: false, frame } }), { key: 'configNotLoaded', params: { feature: 'Content replace' } }, []],
      [() => (request = { ...request, definitionLoaded: true }), { key: 'signInBefore', params: { action: 'Content replace' } }, []],
      [() => (request = { ...request, token: 'tok' }), { key: 'selectReplaceImage' }, []],
      [() => (request = { ...request, replacementImage: '/q/r.png' }), { key: 'paintMaskFirst' }, ['writeMask']],
      [() => (over = { ...over, writeMask: undefined }), { key: 'insufficientCredits', params: { cost: 6, balance: 5 } }, ['writeMask']],
      [() => (request = { ...request, balance: 6 }), { key: 'modelUnavailable', params: { feature: 'Content replace' } }, ['writeMask']],
      [() => (request = { ...request, choices: { modelKey: 'r' } }), { text: 'Not ready' }, ['writeMask', 'readiness']],
      [() => (over = { ...over, readiness: undefined }), { key: 'outputNameFailed' }, ['writeMask', 'readiness', 'resolve']],
      [() => (over = { ...over, resolveIncrementalFilePath: undefined }), { key: 'paddingFailed' }, ['writeMask', 'readiness', 'resolve', 'prepare']],
    ]
    for (const [repair, notice, expectedCalls] of steps) {
      repair()
      const defined = Object.fromEntries(Object.entries(over).filter(([, value]) => value !== undefined))
      const { deps: d, calls } = deps(defined)
      expect(await submitBrushEdit(request, d)).toEqual({ ok: false, notice })
      expect(calls).toEqual(expectedCalls)
      expect(d.createTask).not.toHaveBeenCalled()
    }
    const { deps: d } = deps()
    expect((await submitBrushEdit(request, d)).ok).toBe(true)
  })
})
