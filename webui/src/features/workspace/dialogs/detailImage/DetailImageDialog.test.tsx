import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import type { JsonObject, ProductDefinition } from '../../../../shared/ipc/types'
import { backend } from '../../../../test/fakeIpc'
import { byText, click, flush, render, typeInto, type Rendered } from '../../../../test/render'
import type { WorkspaceProduct } from '../../workspaceProduct'

vi.mock('../../../../shared/ipc', async () => (await import('../../../../test/fakeIpc')).fakeIpcModule())
const toast = vi.hoisted(() => ({ success: vi.fn(), error: vi.fn(), warning: vi.fn(), info: vi.fn() }))
vi.mock('sonner', () => ({ toast }))

const { DetailImageDialog } = await import('./DetailImageDialog')
type Props = Parameters<typeof DetailImageDialog>[0]

const product: WorkspaceProduct = {
  id: 'p1',
  name: 'Mug',
  sellingPoints: 'Hot；Light',
  baseImagePath: '/p/mug.png',
  productDirPath: '/p',
  updatedAt: '7',
}
const definition: ProductDefinition = {
  productType: 'cloud.product_detail_image',
  form: {
    fields: [
      { key: 'model_key', label: 'Model', required: true, type: 'select', options: ['doubao-seedream-5.0-lite', 'm2'] },
      { key: 'image_text_language', label: 'Language', required: false, type: 'select', options: ['简体中文', 'English'], default: 'English' },
      { key: 'image_ratio', label: 'Ratio', required: false, type: 'select', options: ['1:1', '3:4', '9:16'], default: '9:16' },
    ],
  },
}
const screens = [
  { label: 'Hero', value: 'hero' },
  { label: 'Size', value: 'size' },
  { label: 'Material', value: 'material' },
]

let view: Rendered | null = null
beforeEach(() => {
  backend.reset()
  vi.clearAllMocks()
  backend.handlers.fetch_product_option = () => ({ optionKey: 'detail_image_types', name: '', options: screens })
  backend.handlers.get_product_preparation_status = () => ({ status: 'ready', message: '' })
  backend.handlers.generate_product_set_prompts = (payload) => ({
    detailUnifiedDesign: 'Warm light',
    detailScreenPrompts: (payload.detailImageTypes as string[]).map((value) => `about ${value}`),
  })
  backend.handlers.create_task = () => ({ id: 't1' })
  backend.handlers.create_task_group = (payload) => ({
    root: { id: 'root' },
    children: (payload.inputs as unknown[]).map((_, index) => ({ id: `c${index}` })),
  })
})
afterEach(async () => {
  await view?.unmount()
  view = null
})

function propsWith(overrides: Partial<Props> = {}): Props {
  return {
    open: true,
    onOpenChange: vi.fn(),
    product,
    baseImagePathOverride: null,
    session: { accessToken: 'tok', pointsBalance: 100 },
    productDetailImageDefinition: definition,
    pointsRules: [{ productType: 'cloud.product_detail_image', modelKey: '', pointsCost: 2, pointsCostParams: { image_ratio: { '3:4': 3 } } }],
    onTasksCreated: vi.fn(),
    ...overrides,
  }
}

async function open(props: Props) {
  view = await render(<DetailImageDialog {...props} />)
  await flush()
}

const button = (text: string) => byText(document.body, 'button', text) as HTMLButtonElement
const startsWith = (text: string) =>
  [...document.querySelectorAll<HTMLButtonElement>('button')].find((node) => node.textContent?.startsWith(text)) as HTMLButtonElement
const tick = async (label: string) => click(byText(document.body, 'label', label)?.querySelector('input'))
const design = () => document.querySelector('.detail-dialog-design textarea') as HTMLTextAreaElement
const screenPrompts = () => [...document.querySelectorAll<HTMLTextAreaElement>('.detail-dialog-screen textarea')].map((box) => box.value)
const orderLine = () => document.querySelector('[data-testid="detail-order"]')?.textContent

async function filled(props: Props, labels = ['Size', 'Hero']) {
  await open(props)
  for (const label of labels) await tick(label)
  await click(button('Generate prompt'))
  await flush()
  vi.clearAllMocks()
}

describe('DetailImageDialog', () => {
  it('starts from the definition, the built-in platforms and 3:4 screens', async () => {
    await open(propsWith())
    const selects = [...document.querySelectorAll<HTMLSelectElement>('.detail-dialog-toolbar select')].map((select) => select.value)
    expect(selects).toEqual(['amazon', 'doubao-seedream-5.0-lite', 'English', '9:16'])
    expect(orderLine()).toBe('Select screens on the left. Prefer multi-screen; single output: max 3 screens per run.')
    await tick('Size')
    await tick('Hero')
    expect(orderLine()).toBe('Selected screens (order): Hero → Size')
    const screenRatios = [...document.querySelectorAll<HTMLSelectElement>('.detail-dialog-screen select')].map((select) => select.value)
    expect(screenRatios).toEqual(['3:4', '3:4'])
    expect(document.querySelector('[data-testid="detail-points-multi"]')?.textContent).toBe('12')
  })

  it.each([
    [
      'a structured answer fills the design and every screen',
      { detailUnifiedDesign: ' Warm ', detailScreenPrompts: ['one', 'two'], detailPrompt: 'whole' },
      'Warm',
      ['one', 'two'],
      ['success', 'Unified design and screen prompts generated. Set ratios on the right.'],
    ],
    [
      'a count that differs fills the design from the legacy prompt',
      { detailUnifiedDesign: 'Warm', detailScreenPrompts: ['one'], detailPrompt: ' whole ' },
      'whole',
      ['kept', ''],
      ['warning', 'Cloud returned a legacy single detail prompt; filled the unified design area. Split screens manually or retry.'],
    ],
    [
      'nothing usable changes nothing',
      { detailUnifiedDesign: '', detailScreenPrompts: ['one', 'two'], detailPrompt: '' },
      'mine',
      ['kept', ''],
      ['error', 'Model did not return valid structured detail prompts. Please retry.'],
    ],
  ] as [string, JsonObject, string, string[], ['success' | 'warning' | 'error', string]][])('%s', async (_, answer, expectedDesign, expectedPrompts, [kind, text]) => {
    backend.handlers.generate_product_set_prompts = () => answer
    await open(propsWith({ baseImagePathOverride: '/c/pick.png' }))
    await tick('Size')
    await tick('Hero')
    await typeInto(design(), 'mine')
    await typeInto(document.querySelector('.detail-dialog-screen textarea'), 'kept')
    await click(button('Generate prompt'))
    await flush()
    expect(design().value).toBe(expectedDesign)
    expect(screenPrompts()).toEqual(expectedPrompts)
    expect(toast[kind]).toHaveBeenCalledWith(text)
    expect(backend.payloadsOf('generate_product_set_prompts')).toEqual([
      {
        accessToken: 'tok',
        platform: 'amazon',
        productName: 'Mug',
        sellingPoints: 'Hot；Light',
        productImagePath: '/c/pick.png',
        extraProductImagePaths: [],
        referenceImagePaths: [],
        mainImageTypes: [],
        detailImageTypes: ['hero', 'size'],
        detailStructuredLayout: true,
        generationLanguage: 'English',
        promptLanguage: 'English',
      },
    ])
  })

  it.each([
    ['an answer for the asked screen replaces its prompt', { screenIndex: 1, screenPrompt: ' fresh ' }, ['about hero', 'fresh'], 'success'],
    ['an answer for another screen is refused', { screenIndex: 0, screenPrompt: 'fresh' }, ['about hero', 'about size'], 'error'],
  ] as [string, JsonObject, string[], 'success' | 'error'][])('%s', async (_, answer, expected, kind) => {
    backend.handlers.generate_detail_screen_prompt = () => answer
    await filled(propsWith())
    await click(document.querySelector('button[aria-label="Generate prompt for Size"]'))
    await flush()
    expect(screenPrompts()).toEqual(expected)
    expect(toast[kind]).toHaveBeenCalledTimes(1)
    const [payload] = backend.payloadsOf('generate_detail_screen_prompt')
    expect(payload).toMatchObject({ unifiedDesignSnapshot: 'Warm light', targetScreenIndex: 1, screenOrder: ['hero', 'size'], screenPrompts: ['about hero', 'about size'] })
  })

  it('asks for a design before a single screen prompt', async () => {
    await open(propsWith())
    await tick('Hero')
    await click(document.querySelector('button[aria-label="Generate prompt for Hero"]'))
    expect(toast.error).toHaveBeenCalledWith('Fill or generate Unified design before a single screen prompt.')
    expect(backend.countOf('generate_detail_screen_prompt')).toBe(0)
  })

  it.each([
    ['no product picture', { product: { ...product, baseImagePath: ' ' } }, () => {}, 'Product image path is missing.', 0],
    ['a failed readiness call', {}, () => (backend.handlers.get_product_preparation_status = () => new Error('down')), 'Cannot verify detail image product environment. Please retry.', 1],
    ['a product not ready, with its message', {}, () => (backend.handlers.get_product_preparation_status = () => ({ status: 'missing', message: 'Install it' })), 'Install it', 1],
    ['a product not ready, without a message', {}, () => (backend.handlers.get_product_preparation_status = () => ({ status: 'missing', message: '' })), 'Detail image product is not ready.', 1],
    ['too few points, after readiness', { session: { accessToken: 'tok', pointsBalance: 11 } }, () => {}, 'Insufficient credits: need 12, balance 11.', 1],
  ] as [string, Partial<Props>, () => void, string, number][])('refuses to create with %s', async (_, change, script, text, readinessCalls) => {
    script()
    await filled(propsWith(change))
    for (const label of ['Multi-screen', 'Single output']) {
      await click(startsWith(label))
      await flush()
    }
    expect(toast.error.mock.calls).toEqual([[text], [text]])
    expect(backend.countOf('get_product_preparation_status')).toBe(readinessCalls * 2)
    expect(backend.countOf('create_task') + backend.countOf('create_task_group')).toBe(0)
  })

  it('never blocks on a zero estimate', async () => {
    const props = propsWith({ pointsRules: [], session: { accessToken: 'tok', pointsBalance: 0 } })
    await filled(props)
    expect(document.querySelector('[data-testid="detail-points-single"]')?.textContent).toBe('0')
    await click(startsWith('Single output'))
    await flush()
    expect(backend.countOf('create_task')).toBe(1)
  })

  it('keeps both create buttons off until every screen has a prompt', async () => {
    await open(propsWith())
    await tick('Hero')
    await typeInto(design(), 'Warm')
    expect(startsWith('Multi-screen').disabled).toBe(true)
    await typeInto(document.querySelector('.detail-dialog-screen textarea'), 'x')
    expect([startsWith('Multi-screen').disabled, startsWith('Single output').disabled]).toEqual([false, false])
  })

  it('creates one group child per screen in order and reports their captions', async () => {
    const props = propsWith()
    await filled(props)
    await click(startsWith('Multi-screen'))
    await flush()
    const [payload] = backend.payloadsOf('create_task_group')
    const inputs = payload.inputs as JsonObject[]
    expect(payload.productType).toBe('cloud.product_detail_image')
    expect(inputs.map((input) => [input.custom_base_name, input.image_ratio, input.detail_multi_screen])).toEqual([
      ['Detail image_1_Hero', '3:4', true],
      ['Detail image_2_Size', '3:4', true],
    ])
    expect(String(inputs[1].prompt).split('\n').slice(0, 3)).toEqual([
      '根据以下要求生成符合Amazon（电商平台）使用的电商详情页单屏画面（本次仅输出一张图，勿输出多图拼接）。',
      'Warm light',
      '【本屏内容】第2屏（Size）：about size',
    ])
    expect(props.onTasksCreated).toHaveBeenCalledWith({
      rootTaskId: 'root',
      children: [
        { taskId: 'c0', typeLabel: 'Hero' },
        { taskId: 'c1', typeLabel: 'Size' },
      ],
    })
    expect(toast.success).toHaveBeenCalledWith('Created detail task group (2 subtasks).')
  })

  it('creates one full-page task at the output ratio', async () => {
    const props = propsWith()
    await filled(props)
    await click(startsWith('Single output'))
    await flush()
    const [payload] = backend.payloadsOf('create_task')
    expect(payload.input).toMatchObject({
      image_ratio: '9:16',
      custom_base_name: 'Detail full page_2 screens',
      detail_screen_count: 2,
      detail_vertical_stitch: true,
    })
    expect(props.onTasksCreated).toHaveBeenCalledWith({ rootTaskId: 't1', children: [{ taskId: 't1', typeLabel: 'Detail full page (2 screens)' }] })
    expect(toast.success).toHaveBeenCalledWith('Detail image task created.')
  })

  it('plans in the answer\'s order, then goes back to candidate order on a tick by hand, prompts staying with their screens', async () => {
    backend.handlers.plan_detail_image_screens = () => ({ values: ['material', 'unknown', 'hero'] })
    await open(propsWith())
    await click(button('AI plan'))
    await vi.waitFor(() => expect(toast.success).toHaveBeenCalledWith('Selected 2 detail screen(s) from AI plan.'))
    // The toast follows the last step's state update; the line shows on the next render.
    await vi.waitFor(() => expect(orderLine()).toBe('Selected screens (order): Material → Hero'))
    expect(backend.payloadsOf('plan_detail_image_screens')).toEqual([
      {
        accessToken: 'tok',
        platform: 'amazon',
        productName: 'Mug',
        sellingPoints: 'Hot；Light',
        productImagePath: '/p/mug.png',
        candidates: screens.map(({ value, label }) => ({ value, label })),
      },
    ])
    await typeInto(document.querySelector('[data-screen="material"] textarea'), 'steel')
    await tick('Size')
    expect(orderLine()).toBe('Selected screens (order): Hero → Size → Material')
    expect((document.querySelector('[data-screen="material"] textarea') as HTMLTextAreaElement).value).toBe('steel')
  })

  it('uses the output ratio for every screen when the definition offers no ratios', async () => {
    const fields = definition.form.fields.filter((field) => field.key !== 'image_ratio')
    await filled(propsWith({ productDetailImageDefinition: { ...definition, form: { fields } } }), ['Hero', 'Size'])
    const screenSelect = document.querySelector('.detail-dialog-screen select') as HTMLSelectElement
    expect([screenSelect.disabled, screenSelect.textContent]).toEqual([true, 'No ratio available'])
    await click(startsWith('Multi-screen'))
    await flush()
    const [payload] = backend.payloadsOf('create_task_group')
    expect((payload.inputs as JsonObject[]).map((input) => input.image_ratio)).toEqual(['1:1', '1:1'])
  })

  it('fills an empty design from a reference picture and starts over on the next opening', async () => {
    backend.handlers['shell/open_dialog'] = () => '/d/ref.png'
    backend.handlers.validate_task_files = () => [{ path: '/d/ref.png', sizeBytes: 10 }]
    const props = propsWith()
    await open(props)
    await tick('Hero')
    await click(document.querySelector('button[aria-label="Reference image (optional)"]'))
    await click(byText(document.body, 'button', 'Choose from local files'))
    await flush()
    expect(design().value).toBe('保持产品图产品，参照参考图生成，不要使用参考图的产品')
    await typeInto(design(), 'Mine')
    await click(document.querySelector('button[aria-label="Remove reference"]'))
    expect(design().value).toBe('Mine')
    await view?.rerender(<DetailImageDialog {...props} open={false} />)
    await view?.rerender(<DetailImageDialog {...props} open />)
    await flush()
    expect([design().value, screenPrompts(), orderLine()]).toEqual([
      '',
      [],
      'Select screens on the left. Prefer multi-screen; single output: max 3 screens per run.',
    ])
  })
})
