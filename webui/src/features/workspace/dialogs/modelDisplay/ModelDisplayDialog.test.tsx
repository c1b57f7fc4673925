import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import type { ProductDefinition } from '../../../../shared/ipc/types'
import { backend } from '../../../../test/fakeIpc'
import { byText, click, flush, render, typeInto, type Rendered } from '../../../../test/render'
import type { WorkspaceProduct } from '../../workspaceProduct'

vi.mock('../../../../shared/ipc', async () => (await import('../../../../test/fakeIpc')).fakeIpcModule())
const toast = vi.hoisted(() => ({ success: vi.fn(), error: vi.fn(), warning: vi.fn(), info: vi.fn() }))
vi.mock('sonner', () => ({ toast }))

const { ModelDisplayDialog } = await import('./ModelDisplayDialog')
type Props = Parameters<typeof ModelDisplayDialog>[0]

const product: WorkspaceProduct = {
  id: 'p1',
  name: 'Scarf',
  sellingPoints: 'Soft；Warm',
  baseImagePath: '/p/scarf.png',
  productDirPath: '/p',
  updatedAt: '7',
}
const definition: ProductDefinition = {
  productType: 'cloud.ecom_model_display_image',
  form: {
    fields: [
      { key: 'model_key', label: 'Model', required: true, type: 'select', options: ['m1', 'm2'], default: 'm2' },
      { key: 'image_ratio', label: 'Ratio', required: true, type: 'select', options: ['1:1', '3:4'], default: '3:4' },
    ],
  },
}
const models = [
  { id: 'a', name: 'Anna Studio', status: 'success', imagePath: '/m/anna.png', updatedAt: '3' },
  { id: 'b', name: 'Anna pending', status: 'generating', imagePath: '/m/pending.png' },
  { id: 'c', name: 'Ben', status: 'success', imagePath: '' },
  { id: 'd', name: 'Chloe', status: 'success', imagePath: '/m/chloe.png' },
]

let view: Rendered | null = null
beforeEach(() => {
  backend.reset()
  vi.clearAllMocks()
  backend.handlers.list_model_library_items = () => models
  backend.handlers.get_product_preparation_status = () => ({ status: 'ready', message: '' })
  backend.handlers.create_task = () => ({ id: 't9' })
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
    session: { accessToken: 'tok', pointsBalance: 10 },
    productModelDisplayDefinition: definition,
    pointsRules: [{ productType: 'cloud.ecom_model_display_image', modelKey: 'm2', pointsCost: 6 }],
    onTasksCreated: vi.fn(),
    ...overrides,
  }
}

async function open(props: Props) {
  view = await render(<ModelDisplayDialog {...props} />)
  await flush()
}

const button = (text: string) => byText(document.body, 'button', text) as HTMLButtonElement
const cardNames = () => [...document.querySelectorAll('.library-picker-card span')].map((node) => node.textContent)
const created = () => backend.payloadsOf('create_task').map((payload) => payload.input)

async function pickBackground(path: string, accepted: boolean) {
  backend.handlers['shell/open_dialog'] = () => path
  backend.handlers.validate_task_files = () => (accepted ? [{ path, sizeBytes: 1 }] : [])
  await click(button('Background'))
  await flush()
}

describe('ModelDisplayDialog', () => {
  it('offers finished models with a picture, searched without regard to case', async () => {
    await open(propsWith())
    expect(cardNames()).toEqual(['Anna Studio', 'Chloe'])
    await typeInto(document.querySelector('input[type="search"]'), ' anna ')
    expect(cardNames()).toEqual(['Anna Studio'])
    await typeInto(document.querySelector('input[type="search"]'), 'zed')
    expect(document.body.textContent).toContain('No matching models')
  })

  it('creates one task with the model as reference and no background key', async () => {
    const props = propsWith({ baseImagePathOverride: '/c/pick.png' })
    await open(props)
    expect(button('Start generation').disabled).toBe(true)
    await click(button('Anna Studio'))
    expect(document.querySelector('[data-testid="feature-points"]')?.textContent).toBe('6')
    await click(button('Start generation'))
    await flush()
    expect(backend.payloadsOf('get_product_preparation_status')).toEqual([
      { productType: 'cloud.ecom_model_display_image', lightweight: false },
    ])
    expect(backend.payloadsOf('create_task')).toEqual([
      {
        productType: 'cloud.ecom_model_display_image',
        accessToken: 'tok',
        input: {
          image: '/c/pick.png',
          reference_image: '/m/anna.png',
          model_key: 'm2',
          image_ratio: '3:4',
          extra_prompt: '',
          custom_base_name: 'pick_model display',
          output_dir: '/p',
        },
      },
    ])
    expect(props.onTasksCreated).toHaveBeenCalledWith({ rootTaskId: 't9', children: [{ taskId: 't9', typeLabel: 'Model display' }] })
    expect(toast.success).toHaveBeenCalledWith('Model display generation task created.')
  })

  it('sends a chosen background as one text to the prompt and the task', async () => {
    backend.handlers.generate_ecom_model_display_prompt = () => ({ prompt: ' Walking downtown ' })
    await open(propsWith())
    await click(button('Chloe'))
    await pickBackground('/b/street.jpg', true)
    expect(backend.payloadsOf('validate_task_files')).toEqual([
      { paths: ['/b/street.jpg'], fileExt: ['png', 'jpg', 'jpeg', 'webp', 'bmp'], maxFileSize: 10485760 },
    ])
    await click(button('Generate prompt'))
    await flush()
    expect(backend.payloadsOf('generate_ecom_model_display_prompt')).toEqual([
      {
        accessToken: 'tok',
        baseImagePath: '/p/scarf.png',
        referenceImagePath: '/m/chloe.png',
        sceneImagePath: '/b/street.jpg',
        productName: 'Scarf',
        sellingPoints: 'Soft；Warm',
        promptLanguage: 'English',
      },
    ])
    expect(toast.success).toHaveBeenCalledWith('Model display prompt generated.')
    await click(button('Start generation'))
    await flush()
    expect(created()).toEqual([expect.objectContaining({ extra_prompt: 'Walking downtown', extra_product_images: '/b/street.jpg' })])
  })

  it('refuses a background that fails the file check and keeps none', async () => {
    await open(propsWith())
    await click(button('Anna Studio'))
    await pickBackground('/b/huge.png', false)
    expect(toast.warning).toHaveBeenCalledWith('Scene background (≤10MB)')
    await click(button('Start generation'))
    await flush()
    expect(created()[0]).not.toHaveProperty('extra_product_images')
  })

  it('asks for a prompt without a background and words a backend failure generically', async () => {
    backend.handlers.generate_ecom_model_display_prompt = () => new Error('upstream status 502: bad gateway')
    await open(propsWith())
    expect(button('Generate prompt').disabled).toBe(true)
    await click(button('Anna Studio'))
    await click(button('Generate prompt'))
    await flush()
    expect(backend.payloadsOf('generate_ecom_model_display_prompt')[0].sceneImagePath).toBeNull()
    expect(toast.error).toHaveBeenCalledWith('Failed to generate prompt. Please retry.')
    expect((document.querySelector('textarea') as HTMLTextAreaElement).value).toBe('')
  })

  it.each([
    ['too few points', { pointsBalance: 5 }, () => ({ status: 'ready' }), 'Insufficient credits: need 6, balance 5.', 0],
    ['a failed readiness call', {}, () => new Error('down'), 'Cannot verify model display product environment. Please retry.', 1],
    ['not ready with a message', {}, () => ({ status: 'missing', message: 'Runtime missing' }), 'Runtime missing', 1],
    ['not ready without a message', {}, () => ({ status: 'missing', message: ' ' }), 'Model display product is not ready.', 1],
  ] as const)('stops on %s before creating anything', async (_, session, readiness, text, readinessCalls) => {
    backend.handlers.get_product_preparation_status = readiness
    await open(propsWith({ session: { accessToken: 'tok', pointsBalance: 10, ...session } }))
    await click(button('Anna Studio'))
    await click(button('Start generation'))
    await flush()
    expect(toast.error).toHaveBeenCalledWith(text)
    expect(backend.countOf('get_product_preparation_status')).toBe(readinessCalls)
    expect(backend.countOf('create_task')).toBe(0)
  })

  it.each([
    ['no model options', { productModelDisplayDefinition: { ...definition, form: { fields: [] } } }],
    ['signed out', { session: { accessToken: ' ', pointsBalance: 10 } }],
    ['a blank product folder', { product: { ...product, productDirPath: ' ' } }],
    ['no definition yet', { productModelDisplayDefinition: null }],
  ] as [string, Partial<Props>][])('keeps Start generation off with %s', async (_, change) => {
    await open(propsWith(change))
    await click(button('Anna Studio'))
    expect(button('Start generation').disabled).toBe(true)
  })

  it('sends ratio 1:1 when the definition offers no ratios', async () => {
    await open(propsWith({ productModelDisplayDefinition: { ...definition, form: { fields: [definition.form.fields[0]] } } }))
    await click(button('Anna Studio'))
    await click(button('Start generation'))
    await flush()
    expect(created()[0]).toMatchObject({ image_ratio: '1:1', model_key: 'm2' })
  })

  it('shows the chosen model unversioned and its preview with the product version', async () => {
    await open(propsWith())
    await click(button('Anna Studio'))
    const chosen = document.querySelector('.library-picker-chosen img') as HTMLImageElement
    expect(chosen.getAttribute('src')).not.toContain('v=')
    await click(chosen)
    expect(document.body.textContent).toContain('Model preview')
    expect(document.querySelector('.library-picker-preview img')?.getAttribute('src')).toContain('v=7')
  })

  it('starts from a cleared form, background included, on every opening', async () => {
    const props = propsWith()
    await open(props)
    await click(button('Anna Studio'))
    await pickBackground('/b/street.jpg', true)
    expect(button('Background')).toBeUndefined()
    await view?.rerender(<ModelDisplayDialog {...props} open={false} />)
    await view?.rerender(<ModelDisplayDialog {...props} open />)
    await flush()
    expect(document.querySelector('.library-picker-chosen')).toBeNull()
    expect(button('Background')).toBeDefined()
    expect(backend.countOf('list_model_library_items')).toBe(2)
  })
})
