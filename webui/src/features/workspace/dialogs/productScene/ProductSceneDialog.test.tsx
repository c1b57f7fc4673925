import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import type { ProductDefinition } from '../../../../shared/ipc/types'
import { backend } from '../../../../test/fakeIpc'
import { byText, click, flush, render, typeInto, type Rendered } from '../../../../test/render'
import type { WorkspaceProduct } from '../../workspaceProduct'

vi.mock('../../../../shared/ipc', async () => (await import('../../../../test/fakeIpc')).fakeIpcModule())
const toast = vi.hoisted(() => ({ success: vi.fn(), error: vi.fn(), warning: vi.fn(), info: vi.fn() }))
vi.mock('sonner', () => ({ toast }))

const { ProductSceneDialog } = await import('./ProductSceneDialog')
type Props = Parameters<typeof ProductSceneDialog>[0]

const product: WorkspaceProduct = {
  id: 'p1',
  name: 'Shoe',
  sellingPoints: '',
  baseImagePath: '/p/shoe.png',
  productDirPath: '/p',
  updatedAt: '7',
}
const definition: ProductDefinition = {
  productType: 'cloud.product_scene_image',
  form: { fields: [{ key: 'model_key', label: 'Model', required: true, type: 'select', options: ['m1', 'm2'], default: 'm2' }] },
}
const scenes = [
  { id: 's1', name: 'Sunny beach', status: 'success', imagePath: '/s/beach.png', updatedAt: '1' },
  { id: 's2', name: 'Beach at night', status: 'generating', imagePath: '/s/night.png' },
  { id: 's3', name: 'Beach failed', status: 'failed', imagePath: '/s/failed.png' },
  { id: 's4', name: 'Beach empty', status: 'success', imagePath: '  ' },
  { id: 's5', name: 'Forest', status: 'success', imagePath: '/s/forest.png' },
]

let view: Rendered | null = null
beforeEach(() => {
  backend.reset()
  vi.clearAllMocks()
  backend.handlers.list_scene_library_items = () => scenes
  backend.handlers.get_product_preparation_status = () => ({ status: 'ready', message: '' })
  backend.handlers.create_task = () => ({ id: 't1' })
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
    productSceneDefinition: definition,
    pointsRules: [{ productType: 'cloud.product_scene_image', modelKey: '', pointsCost: 4 }],
    onTasksCreated: vi.fn(),
    ...overrides,
  }
}

async function open(props: Props) {
  view = await render(<ProductSceneDialog {...props} />)
  await flush()
}

const button = (text: string) => byText(document.body, 'button', text) as HTMLButtonElement
const cardNames = () => [...document.querySelectorAll('.library-picker-card span')].map((node) => node.textContent)

describe('ProductSceneDialog', () => {
  it('offers finished scenes with a picture, searched without regard to case and blanks', async () => {
    await open(propsWith())
    expect(cardNames()).toEqual(['Sunny beach', 'Forest'])
    await typeInto(document.querySelector('input[type="search"]'), '  BEACH ')
    expect(cardNames()).toEqual(['Sunny beach'])
    await typeInto(document.querySelector('input[type="search"]'), 'lake')
    expect(document.body.textContent).toContain('No matching scenes')
  })

  it('keeps the prompt and start buttons off while signed out', async () => {
    await open(propsWith({ session: { accessToken: '  ', pointsBalance: 10 } }))
    await click(button('Sunny beach'))
    expect(button('Generate prompt').disabled).toBe(true)
    expect(button('Start generation').disabled).toBe(true)
  })

  it.each([
    ['no model options', { productSceneDefinition: { ...definition, form: { fields: [] } } }],
    ['a blank product folder', { product: { ...product, productDirPath: '  ' } }],
    ['no definition yet', { productSceneDefinition: null }],
  ] as [string, Partial<Props>][])('keeps Start generation off with %s', async (_, change) => {
    await open(propsWith(change))
    await click(button('Sunny beach'))
    expect(button('Start generation').disabled).toBe(true)
  })

  it('creates one task for the canvas picture and reports it', async () => {
    const props = propsWith({ baseImagePathOverride: '/c/pick.v2.png' })
    await open(props)
    expect(button('Start generation').disabled).toBe(true)
    await click(button('Sunny beach'))
    expect(document.querySelector('.library-picker-title')?.textContent).toBe('Sunny beach')
    expect(document.querySelector('[data-testid="feature-points"]')?.textContent).toBe('4')
    await click(button('Start generation'))
    await flush()
    expect(backend.payloadsOf('get_product_preparation_status')).toEqual([{ productType: 'cloud.product_scene_image', lightweight: false }])
    expect(backend.payloadsOf('create_task')).toEqual([
      {
        productType: 'cloud.product_scene_image',
        accessToken: 'tok',
        input: {
          image: '/c/pick.v2.png',
          scene_image: '/s/beach.png',
          model_key: 'm2',
          image_ratio: '1:1',
          extra_prompt: '',
          custom_base_name: 'pick.v2_scene',
          output_dir: '/p',
        },
      },
    ])
    expect(props.onTasksCreated).toHaveBeenCalledWith({ rootTaskId: 't1', children: [{ taskId: 't1', typeLabel: 'Scene image' }] })
    expect(toast.success).toHaveBeenCalledWith('Scene image task created.')
  })

  it('generates the extra prompt from both pictures in the UI language', async () => {
    backend.handlers.generate_product_scene_prompt = () => ({ prompt: '  On the sand  ' })
    await open(propsWith())
    expect(button('Generate prompt').disabled).toBe(true)
    await click(button('Sunny beach'))
    await click(button('Generate prompt'))
    await flush()
    expect(backend.payloadsOf('generate_product_scene_prompt')).toEqual([
      { accessToken: 'tok', baseImagePath: '/p/shoe.png', sceneImagePath: '/s/beach.png', promptLanguage: 'English' },
    ])
    expect((document.querySelector('textarea') as HTMLTextAreaElement).value).toBe('On the sand')
  })

  it('checks the points before asking whether the product is ready', async () => {
    await open(propsWith({ session: { accessToken: 'tok', pointsBalance: 3 } }))
    await click(button('Sunny beach'))
    await click(button('Start generation'))
    await flush()
    expect(toast.error).toHaveBeenCalledWith('Insufficient credits: need 4, balance 3.')
    expect(backend.countOf('get_product_preparation_status')).toBe(0)
    expect(backend.countOf('create_task')).toBe(0)
  })

  it('starts from a cleared form on every opening', async () => {
    const props = propsWith()
    await open(props)
    await typeInto(document.querySelector('input[type="search"]'), 'sunny')
    await click(button('Sunny beach'))
    expect(document.querySelector('.library-picker-chosen')).not.toBeNull()
    await view?.rerender(<ProductSceneDialog {...props} open={false} />)
    await view?.rerender(<ProductSceneDialog {...props} open />)
    await flush()
    expect(document.querySelector('.library-picker-chosen')).toBeNull()
    expect((document.querySelector('input[type="search"]') as HTMLInputElement).value).toBe('')
    expect(backend.countOf('list_scene_library_items')).toBe(2)
  })

  it('refuses an upload that fails the file check and keeps the choice', async () => {
    backend.handlers['shell/open_dialog'] = () => '/d/huge.png'
    backend.handlers.validate_task_files = () => []
    await open(propsWith())
    await click(button('Sunny beach'))
    await click(button('Upload'))
    await flush()
    expect(backend.payloadsOf('validate_task_files')).toEqual([
      { paths: ['/d/huge.png'], fileExt: ['png', 'jpg', 'jpeg', 'webp', 'bmp'], maxFileSize: 10485760 },
    ])
    expect(toast.warning).toHaveBeenCalledWith('Choose a valid scene image (≤10MB).')
    expect(document.querySelector('.library-picker-title')?.textContent).toBe('Sunny beach')
  })
})
