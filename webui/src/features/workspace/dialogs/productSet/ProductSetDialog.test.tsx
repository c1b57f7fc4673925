import { act } from 'react'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import type { ProductDefinition } from '../../../../shared/ipc/types'
import { backend } from '../../../../test/fakeIpc'
import { click, flush, typeInto } from '../../../../test/render'
import type { WorkspaceProduct } from '../../workspaceProduct'

vi.mock('../../../../shared/ipc', async () => (await import('../../../../test/fakeIpc')).fakeIpcModule())
const toast = vi.hoisted(() => ({ success: vi.fn(), error: vi.fn(), warning: vi.fn(), info: vi.fn() }))
vi.mock('sonner', () => ({ toast }))

const { ProductSetDialog } = await import('./ProductSetDialog')
const { buttonNamed: button, chooseValue, frameProps, mountedDialog, tickCandidate: tick } = await import('../kit/dialogTestKit')
type Props = Parameters<typeof ProductSetDialog>[0]

const product: WorkspaceProduct = {
  id: 'p1',
  name: 'Shoe',
  sellingPoints: 'Light；Soft',
  baseImagePath: '/p/shoe.png',
  productDirPath: '/p',
  updatedAt: '7',
}
const definition: ProductDefinition = {
  productType: 'cloud.product_set_image',
  form: {
    fields: [
      { key: 'model_key', label: 'Model', required: true, type: 'select', options: ['m1', 'm2'], default: 'm2' },
      { key: 'image_text_language', label: 'Language', required: false, type: 'select', options: ['English', '简体中文'] },
    ],
  },
}
const types = [
  { label: 'White background', value: 'white' },
  { label: 'Scene', value: 'scene' },
  { label: 'Close-up', value: 'close' },
]

const dialog = mountedDialog()
beforeEach(() => {
  backend.reset()
  vi.clearAllMocks()
  backend.handlers.fetch_product_option = () => ({ name: '', options: types })
  backend.handlers.get_product_preparation_status = () => ({ status: 'ready', message: '' })
  backend.handlers.generate_product_set_prompts = (payload) => {
    const [type] = payload.mainImageTypes as string[]
    return { mainPrompts: { [type]: `Prompt of ${type}` } }
  }
  backend.handlers.create_task_group = (payload) => ({
    root: { id: 'root' },
    children: (payload.inputs as unknown[]).map((_, index) => ({ id: `c${index + 1}` })),
  })
})
afterEach(() => dialog.unmount())

function propsWith(overrides: Partial<Props> = {}): Props {
  const pointsRules = [{ productType: 'cloud.product_set_image', modelKey: '', pointsCost: 4 }]
  return { ...frameProps(product, 100), productSetDefinition: definition, pointsRules, ...overrides }
}

const open = (props: Props) => dialog.open(<ProductSetDialog {...props} />)
const promptBox = (label: string) => document.querySelector(`textarea[aria-label="${label}"]`) as HTMLTextAreaElement | null
const points = () => document.querySelector('[data-testid="feature-points"]')?.textContent

async function fillTwo() {
  await tick('Scene')
  await tick('White background')
  await typeInto(promptBox('Scene'), 'In a room')
  await typeInto(promptBox('White background'), 'On white')
}

describe('ProductSetDialog', () => {
  it('generates one prompt per type at once and names the failed type', async () => {
    backend.handlers.generate_product_set_prompts = (payload) => {
      const [type] = payload.mainImageTypes as string[]
      return type === 'scene' ? new Error('busy') : { mainPrompts: { [type]: `Prompt of ${type}` } }
    }
    await open(propsWith())
    for (const label of ['Close-up', 'Scene', 'White background']) await tick(label)
    await typeInto(promptBox('Scene'), 'kept')
    await click(button('Generate prompt'))
    await flush()
    expect(backend.payloadsOf('generate_product_set_prompts').map((payload) => payload.mainImageTypes)).toEqual([['white'], ['scene'], ['close']])
    expect(backend.payloadsOf('generate_product_set_prompts')[0]).toEqual({
      accessToken: 'tok',
      platform: 'amazon',
      productName: 'Shoe',
      sellingPoints: 'Light；Soft',
      productImagePath: '/p/shoe.png',
      extraProductImagePaths: [],
      referenceImagePaths: [],
      mainImageTypes: ['white'],
      detailImageTypes: [],
      generationLanguage: 'English',
      promptLanguage: 'English',
    })
    expect(toast.warning).toHaveBeenCalledWith('Failed types: Scene')
    expect([promptBox('White background')?.value, promptBox('Scene')?.value, promptBox('Close-up')?.value]).toEqual([
      'Prompt of white',
      'kept',
      'Prompt of close',
    ])
  })

  it('names every failed label joined by "、"', async () => {
    backend.handlers.generate_product_set_prompts = (payload) => {
      const [type] = payload.mainImageTypes as string[]
      return type === 'scene' ? { mainPrompts: { scene: 'ok' } } : new Error('busy')
    }
    await open(propsWith())
    for (const label of ['Close-up', 'Scene', 'White background']) await tick(label)
    await click(button('Generate prompt'))
    await flush()
    expect(toast.warning).toHaveBeenCalledWith('Failed types: White background、Close-up')
  })

  it('asks for the product picture on a row but not for the batch', async () => {
    await open(propsWith({ product: { ...product, baseImagePath: '' } }))
    await tick('Scene')
    await click(document.querySelector('button[aria-label="Generate prompt for Scene"]'))
    await flush()
    expect(toast.error).toHaveBeenCalledWith('Product image path is missing.')
    expect(backend.countOf('generate_product_set_prompts')).toBe(0)
    await click(button('Generate prompt'))
    await flush()
    expect(backend.payloadsOf('generate_product_set_prompts').map((payload) => payload.productImagePath)).toEqual([''])
    expect(promptBox('Scene')?.value).toBe('Prompt of scene')
    expect(toast.success).toHaveBeenCalledWith('Main image prompts generated. Edit as needed.')
  })

  it('sends a row\'s reference with its prompt request and its task only', async () => {
    backend.handlers['shell/open_dialog'] = () => '/r/room.png'
    backend.handlers.validate_task_files = (payload) => (payload.paths as string[]).map((path) => ({ path, sizeBytes: 1 }))
    await open(propsWith())
    await fillTwo()
    await click(document.querySelector('button[aria-label="Scene reference image"]'))
    await click(document.querySelector('[role="menuitem"]'))
    await flush()
    expect(promptBox('Scene')?.value).toBe('In a room')
    await click(document.querySelector('button[aria-label="Generate prompt for Scene"]'))
    await flush()
    expect(backend.payloadsOf('generate_product_set_prompts')).toMatchObject([{ mainImageTypes: ['scene'], referenceImagePaths: ['/r/room.png'] }])
    expect(promptBox('Scene')?.value).toBe('Prompt of scene')
    expect(toast.success).toHaveBeenCalledWith('Prompt generated for this type.')
    await click(button('Start generation'))
    await flush()
    const inputs = backend.payloadsOf('create_task_group')[0].inputs as Record<string, unknown>[]
    expect(inputs.map((input) => input.reference_image)).toEqual([undefined, '/r/room.png'])
  })

  it('drops the prompt of an unticked type and prices every selected type', async () => {
    await open(propsWith())
    expect(document.body.textContent).toContain('Select main image types on the left.')
    await fillTwo()
    expect(points()).toBe('8')
    await tick('Scene')
    expect(points()).toBe('4')
    await tick('Scene')
    expect(promptBox('Scene')?.value).toBe('')
    expect(button('Start generation').disabled).toBe(true)
  })

  it('creates one group in selection order and reports each type by its label', async () => {
    const props = propsWith({ baseImagePathOverride: '/c/pick.png' })
    await open(props)
    await fillTwo()
    await click(button('Start generation'))
    await flush()
    const [payload] = backend.payloadsOf('create_task_group')
    expect(payload.productType).toBe('cloud.product_set_image')
    expect(payload.accessToken).toBe('tok')
    expect((payload.inputs as Record<string, unknown>[]).map((input) => [input.image, input.prompt, input.custom_base_name, input.model_key])).toEqual([
      ['/c/pick.png', 'On white', 'White background', 'm2'],
      ['/c/pick.png', 'In a room', 'Scene', 'm2'],
    ])
    expect(props.onTasksCreated).toHaveBeenCalledWith({
      rootTaskId: 'root',
      children: [
        { taskId: 'c1', typeLabel: 'White background' },
        { taskId: 'c2', typeLabel: 'Scene' },
      ],
    })
    expect(toast.success).toHaveBeenCalledWith('Created 2 main image task(s).')
  })

  it('ticks the planned types in plan order and sends the candidates without a prompt language', async () => {
    backend.handlers.plan_main_image_types = () => ({ values: ['close', 'bogus', 'white'] })
    await open(propsWith())
    await click(button('AI plan'))
    await act(() => new Promise((resolve) => setTimeout(resolve, 300)))
    expect(backend.payloadsOf('plan_main_image_types')).toEqual([
      {
        accessToken: 'tok',
        platform: 'amazon',
        productName: 'Shoe',
        sellingPoints: 'Light；Soft',
        productImagePath: '/p/shoe.png',
        candidates: types,
      },
    ])
    expect([...document.querySelectorAll('tbody tr')].map((row) => row.getAttribute('data-type'))).toEqual(['close', 'white'])
    expect(toast.success).toHaveBeenCalledWith('Selected 2 main image type(s) from AI plan.')
  })

  it('makes a group of one for a single type', async () => {
    await open(propsWith())
    await tick('Scene')
    await typeInto(promptBox('Scene'), 'In a room')
    await click(button('Start generation'))
    await flush()
    expect(backend.countOf('create_task_group')).toBe(1)
    expect(backend.countOf('create_task')).toBe(0)
  })

  it.each([
    ['no product picture', { product: { ...product, baseImagePath: ' ' } }, undefined, 'Product image path is missing.'],
    ['a failed readiness call', {}, () => new Error('down'), 'Cannot verify image set product environment. Please retry.'],
    ['a product not ready', {}, () => ({ status: 'missing', message: 'Runtime missing' }), 'Runtime missing'],
    ['not ready without a message', {}, () => ({ status: 'missing', message: ' ' }), 'Image set product is not ready.'],
    [
      'too few points',
      { session: { accessToken: 'tok', pointsBalance: 7 } },
      undefined,
      'Insufficient credits: need 8 (2 × 4 each), balance 7.',
    ],
  ] as [string, Partial<Props>, (() => unknown) | undefined, string][])('refuses with %s', async (_, change, readiness, text) => {
    if (readiness) backend.handlers.get_product_preparation_status = readiness
    await open(propsWith(change))
    await fillTwo()
    await click(button('Start generation'))
    await flush()
    expect(toast.error).toHaveBeenCalledWith(text)
    expect(backend.countOf('create_task_group')).toBe(0)
  })

  it.each([
    ['signed out', { session: { accessToken: ' ', pointsBalance: 100 } }],
    ['no definition yet', { productSetDefinition: null }],
  ] as [string, Partial<Props>][])('keeps Start generation off when %s', async (_, change) => {
    backend.handlers.fetch_product_option = () => ({ options: types })
    await open(propsWith({ ...change }))
    expect(button('Start generation').disabled).toBe(true)
  })

  it('starts from a cleared form with the ratio back at 1:1, keeps the model and offers the built-in platforms', async () => {
    const props = propsWith()
    await open(props)
    await fillTwo()
    const selects = () => [...document.querySelectorAll('select')] as HTMLSelectElement[]
    await chooseValue(selects()[3], '9:16')
    await chooseValue(selects()[1], 'm1')
    await dialog.rerender(<ProductSetDialog {...props} open={false} />)
    await dialog.rerender(<ProductSetDialog {...props} open />)
    expect(promptBox('Scene')).toBeNull()
    expect(selects().map((select) => select.value)).toEqual(['amazon', 'm1', 'English', '1:1'])
  })
})
