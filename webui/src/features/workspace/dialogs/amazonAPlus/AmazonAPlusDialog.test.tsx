import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import type { ProductDefinition } from '../../../../shared/ipc/types'
import { backend } from '../../../../test/fakeIpc'
import { click, flush, typeInto } from '../../../../test/render'
import type { WorkspaceProduct } from '../../workspaceProduct'

vi.mock('../../../../shared/ipc', async () => (await import('../../../../test/fakeIpc')).fakeIpcModule())
const toast = vi.hoisted(() => ({ success: vi.fn(), error: vi.fn(), warning: vi.fn(), info: vi.fn() }))
vi.mock('sonner', () => ({ toast }))

const { AmazonAPlusDialog } = await import('./AmazonAPlusDialog')
const { buttonNamed: button, chooseValue, frameProps, mountedDialog, tickCandidate: tick } = await import('../kit/dialogTestKit')
type Props = Parameters<typeof AmazonAPlusDialog>[0]

const product: WorkspaceProduct = {
  id: 'p1',
  name: 'Shoe',
  sellingPoints: 'Light',
  baseImagePath: 'C:\\photos\\shoe.front.png',
  productDirPath: '/p',
  updatedAt: '7',
}
const definition: ProductDefinition = {
  productType: 'cloud.amazon_a_plus_image',
  form: {
    fields: [
      { key: 'model_key', label: 'Model', required: true, type: 'select', options: ['m1'] },
      { key: 'image_text_language', label: 'Language', required: false, type: 'select', options: ['English'] },
      { key: 'aspect_ratio', label: 'Ratio', required: false, type: 'select', options: ['16:9', '1:1'], default: '16:9' },
    ],
  },
}
const modules = [
  { label: 'Hero', value: 'hero', category: 'Top' },
  { label: 'Comparison', value: 'compare', category: 'Body' },
]

const dialog = mountedDialog()
beforeEach(() => {
  backend.reset()
  vi.clearAllMocks()
  backend.handlers.fetch_product_option = () => ({ name: 'Modules', options: modules })
  backend.handlers.get_product_preparation_status = () => ({ status: 'ready', message: '' })
  backend.handlers.create_task = () => ({ id: 't1' })
})
afterEach(() => dialog.unmount())

function propsWith(overrides: Partial<Props> = {}): Props {
  const pointsRules = [{ productType: 'cloud.amazon_a_plus_image', modelKey: '', pointsCost: 6 }]
  return { ...frameProps(product, 10), amazonAPlusDefinition: definition, pointsRules, ...overrides }
}

const open = (props: Props) => dialog.open(<AmazonAPlusDialog {...props} />)
const promptBox = () => document.querySelector('textarea') as HTMLTextAreaElement
const ratioSelect = () => [...document.querySelectorAll('select')][2] as HTMLSelectElement

describe('AmazonAPlusDialog', () => {
  it('creates the task from a prompt typed by hand, with no module ticked', async () => {
    const props = propsWith()
    await open(props)
    await typeInto(promptBox(), '  Hero banner  ')
    await click(button('Start generation'))
    await flush()
    expect(backend.payloadsOf('create_task')).toEqual([
      {
        productType: 'cloud.amazon_a_plus_image',
        accessToken: 'tok',
        input: {
          image: 'C:\\photos\\shoe.front.png',
          image_text_language: 'English',
          aspect_ratio: '1:1',
          image_kind: 'detail',
          model_key: 'm1',
          prompt: 'Hero banner',
          custom_base_name: 'shoe.front_Amazon A+',
          output_dir: '/p',
        },
      },
    ])
    expect(props.onTasksCreated).toHaveBeenCalledWith({ rootTaskId: 't1', children: [{ taskId: 't1', typeLabel: 'Amazon A+ image' }] })
    expect(toast.success).toHaveBeenCalledWith('Amazon A+ image generation task created.')
  })

  it('generates one prompt for the ticked modules in their order', async () => {
    backend.handlers.generate_product_set_prompts = () => ({ detailPrompt: 'Hero then comparison', mainPrompts: {} })
    await open(propsWith())
    expect(document.querySelector('[role="group"]')?.getAttribute('aria-label')).toBe('Modules')
    expect(document.querySelector('.feature-dialog-group-head')).toBeNull()
    expect(button('Generate prompt').disabled).toBe(true)
    await tick('Comparison')
    await tick('Hero')
    expect(document.querySelector('[data-testid="aplus-order"]')?.textContent).toBe('Selected modules (one prompt): Hero → Comparison')
    await click(button('Generate prompt'))
    await flush()
    const [payload] = backend.payloadsOf('generate_product_set_prompts')
    expect(payload.detailImageTypes).toEqual(['hero', 'compare'])
    expect(payload.amazonAPlusModuleRules).toBe(true)
    expect(payload.platform).toBe('amazon')
    expect('generationLanguage' in payload || 'detailStructuredLayout' in payload).toBe(false)
    expect(promptBox().value).toBe('Hero then comparison')
  })

  it.each([
    ['no product picture', { product: { ...product, baseImagePath: '' } }, undefined, 'Product image path is missing.'],
    ['a failed readiness call', {}, () => new Error('down'), 'Cannot verify Amazon A+ product environment. Please retry.'],
    ['a product not ready', {}, () => ({ status: 'missing', message: 'Runtime missing' }), 'Runtime missing'],
    ['not ready without a message', {}, () => ({ status: 'missing' }), 'Amazon A+ product is not ready.'],
    ['too few points', { session: { accessToken: 'tok', pointsBalance: 5 } }, undefined, 'Insufficient credits: need 6, balance 5.'],
  ] as [string, Partial<Props>, (() => unknown) | undefined, string][])('refuses with %s', async (_, change, readiness, text) => {
    if (readiness) backend.handlers.get_product_preparation_status = readiness
    await open(propsWith(change))
    await typeInto(promptBox(), 'Hero banner')
    await click(button('Start generation'))
    await flush()
    expect(toast.error).toHaveBeenCalledWith(text)
    expect(backend.countOf('create_task')).toBe(0)
  })

  it.each([
    ['signed out', { session: { accessToken: '', pointsBalance: 10 } }, 'Hero'],
    ['no definition yet', { amazonAPlusDefinition: null }, 'Hero'],
    ['a blank prompt', {}, '   '],
  ] as [string, Partial<Props>, string][])('keeps Start generation off with %s', async (_, change, text) => {
    await open(propsWith(change))
    await typeInto(promptBox(), text)
    expect(button('Start generation').disabled).toBe(true)
  })

  it('returns to 1:1 on every opening and clears the prompt', async () => {
    const props = propsWith()
    await open(props)
    expect(ratioSelect().value).toBe('1:1')
    await chooseValue(ratioSelect(), '16:9')
    await typeInto(promptBox(), 'Hero banner')
    await dialog.rerender(<AmazonAPlusDialog {...props} open={false} />)
    await dialog.rerender(<AmazonAPlusDialog {...props} open />)
    expect(ratioSelect().value).toBe('1:1')
    expect(promptBox().value).toBe('')
  })

  it('fills an empty prompt when a reference is chosen, and leaves a written one', async () => {
    backend.handlers['shell/open_dialog'] = () => '/r/ref.png'
    backend.handlers.validate_task_files = (payload) => (payload.paths as string[]).map((path) => ({ path, sizeBytes: 1 }))
    await open(propsWith())
    const chooseReference = async () => {
      await click(document.querySelector('.media-add-reference'))
      // The first entry picks a local file.
      await click(document.querySelector('[role="menuitem"]'))
      await flush()
    }
    await chooseReference()
    expect(promptBox().value).toBe('保持产品图产品，参照参考图生成，不要使用参考图的产品')
    await click(document.querySelector('button[aria-label="Remove reference"]'))
    await typeInto(promptBox(), 'Mine')
    await chooseReference()
    expect(promptBox().value).toBe('Mine')
    await click(button('Start generation'))
    await flush()
    expect(backend.payloadsOf('create_task')[0].input).toMatchObject({ reference_image: '/r/ref.png', prompt: 'Mine' })
  })
})
