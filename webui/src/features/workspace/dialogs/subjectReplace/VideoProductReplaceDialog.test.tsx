import { beforeEach, describe, expect, it, vi } from 'vitest'
import type { ProductDefinition } from '../../../../shared/ipc/types'
import { dialogMount } from '../../../../test/dialogMount'
import { backend } from '../../../../test/fakeIpc'
import { byText, click, flush, typeInto } from '../../../../test/render'
import type { WorkspaceProduct } from '../../workspaceProduct'

vi.mock('../../../../shared/ipc', async () => (await import('../../../../test/fakeIpc')).fakeIpcModule())
const toast = vi.hoisted(() => ({ success: vi.fn(), error: vi.fn(), warning: vi.fn(), info: vi.fn() }))
vi.mock('sonner', () => ({ toast }))

const { VideoProductReplaceDialog } = await import('./VideoProductReplaceDialog')
type Props = Parameters<typeof VideoProductReplaceDialog>[0]
const dialog = dialogMount(VideoProductReplaceDialog)
const open = dialog.open

const product: WorkspaceProduct = { id: 'p1', name: 'Shoe', sellingPoints: '', baseImagePath: '/p/shoe.png', productDirPath: '/p', updatedAt: '7' }
const select = (key: string, options: string[], extra: Record<string, unknown> = {}) => ({ key, label: key, type: 'select', required: true, options, ...extra })
const definition: ProductDefinition = {
  productType: 'cloud.video_product_replace',
  form: {
    fields: [
      select('model_key', ['m1', 'm2'], { default: 'm2' }),
      select('generation_language', ['English', '简体中文']),
      select('resolution', ['540p', '720p']),
      select('ratio', ['16:9', '9:16'], { default: '9:16' }),
      { key: 'duration', label: 'Duration', type: 'number', required: true, default: 8, min: 5, max: 10 },
      { key: 'replaced_product', label: 'Name', type: 'text', required: true, placeholder: '  the cup  ' },
    ],
  },
}
const rules = [
  { productType: 'cloud.video_product_replace', modelKey: 'm2', pointsCost: 2, pointsCostParams: { duration: { __multiplyByIntegerValue: true } } },
]

beforeEach(() => {
  backend.reset()
  vi.clearAllMocks()
  backend.handlers.get_product_preparation_status = () => ({ status: 'ready', message: '' })
  backend.handlers.create_task = () => ({ id: 't9' })
})

function propsWith(overrides: Partial<Props> = {}): Props {
  return {
    open: true,
    onOpenChange: vi.fn(),
    product,
    baseImagePathOverride: null,
    initialVideoPath: ' /v/clip.mp4 ',
    session: { accessToken: 'tok', pointsBalance: 100 },
    productDefinition: definition,
    pointsRules: rules,
    onTasksCreated: vi.fn(),
    getPlaceholderFrame: () => ({ x: 1, y: 2, width: 3, height: 4 }),
    ...overrides,
  }
}

const start = () => byText(document.body, 'button', 'Start generation') as HTMLButtonElement
const nameInput = () => document.querySelector('input[maxlength="200"]') as HTMLInputElement
const durationInput = () => document.querySelector('input[type="number"]') as HTMLInputElement
const points = () => document.querySelector('[data-testid="feature-points"]')?.textContent

describe('VideoProductReplaceDialog', () => {
  it('creates one task for the canvas picture and reports it with the page frame', async () => {
    const props = propsWith({ baseImagePathOverride: '/c/pick.png' })
    await open(props)
    expect(nameInput().placeholder).toBe('the cup')
    expect(start().disabled).toBe(true)
    await typeInto(nameInput(), '  old cup ')
    await typeInto(durationInput(), '12')
    expect(points()).toBe('20')
    await click(start())
    await flush()
    expect(backend.payloadsOf('get_product_preparation_status')).toEqual([{ productType: 'cloud.video_product_replace', lightweight: false }])
    expect(backend.payloadsOf('create_task')).toEqual([
      {
        productType: 'cloud.video_product_replace',
        accessToken: 'tok',
        input: {
          reference_image: '/c/pick.png',
          replaced_product: 'old cup',
          model_key: 'm2',
          generation_language: 'English',
          custom_base_name: 'Video subject replace',
          output_dir: '/p',
          duration: 10,
          generate_audio: true,
          image: '/v/clip.mp4',
          ratio: '9:16',
          resolution: '540p',
        },
      },
    ])
    expect(props.onTasksCreated).toHaveBeenCalledWith({
      rootTaskId: 't9',
      children: [{ taskId: 't9', typeLabel: 'Video subject replace' }],
      placeholderFrame: { x: 1, y: 2, width: 3, height: 4 },
    })
    expect(toast.success).toHaveBeenCalledWith('Video subject replace task created.')
  })

  it.each([
    ['too few points', { session: { accessToken: 'tok', pointsBalance: 15 } }, () => null, 'Insufficient credits: need 16, balance 15.', 0],
    ['an unverifiable product', {}, () => new Error('down'), 'Cannot verify product environment. Please retry.', 1],
    ['a product not ready without a message', {}, () => ({ status: 'missing', message: ' ' }), 'Video subject replace product is not ready.', 1],
  ] as [string, Partial<Props>, () => unknown, string, number][])('stops at %s', async (_, change, readiness, text, asked) => {
    backend.handlers.get_product_preparation_status = readiness
    await open(propsWith(change))
    await typeInto(nameInput(), 'cup')
    await click(start())
    await flush()
    expect(toast.error).toHaveBeenCalledWith(text)
    expect(backend.countOf('get_product_preparation_status')).toBe(asked)
    expect(backend.countOf('create_task')).toBe(0)
  })

  it('shows a failed creation as its text', async () => {
    backend.handlers.create_task = () => new Error('quota exceeded')
    const props = propsWith()
    await open(props)
    await typeInto(nameInput(), 'cup')
    await click(start())
    await flush()
    expect(toast.error).toHaveBeenCalledWith('quota exceeded')
    expect(props.onTasksCreated).not.toHaveBeenCalled()
    expect(start().disabled).toBe(false)
  })

  it('starts again from the new preselected video with the default duration', async () => {
    const props = propsWith()
    await open(props)
    await typeInto(nameInput(), 'cup')
    await typeInto(durationInput(), '6')
    expect(document.querySelector('.local-video-name')?.textContent).toBe('clip.mp4')
    await dialog.rerender({ ...props, initialVideoPath: 'https://cdn.example/v/other' })
    await flush()
    expect(document.querySelector('.local-video-name')?.textContent).toBe('other(remote)')
    expect(nameInput().value).toBe('')
    await dialog.rerender({ ...props, open: false })
    await dialog.rerender(props)
    await flush()
    expect(durationInput().value).toBe('8')
    expect(document.querySelector('.local-video-name')?.textContent).toBe('clip.mp4')
  })

  it.each([
    ['no definition yet', { productDefinition: null }],
    ['no video', { initialVideoPath: null }],
    ['a blank product folder', { product: { ...product, productDirPath: ' ' } }],
    ['no model options', { productDefinition: { ...definition, form: { fields: [] } } }],
    ['signed out', { session: null }],
  ] as [string, Partial<Props>][])('keeps Start generation off with %s', async (_, change) => {
    await open(propsWith(change))
    await typeInto(nameInput(), 'cup')
    expect(start().disabled).toBe(true)
  })
})
