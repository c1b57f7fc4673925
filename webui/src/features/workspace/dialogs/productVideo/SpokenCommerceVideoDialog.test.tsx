import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import type { ProductDefinition, TaskFormField } from '../../../../shared/ipc/types'
import { backend } from '../../../../test/fakeIpc'
import { byText, click, flush, render, typeInto, type Rendered } from '../../../../test/render'
import type { WorkspaceProduct } from '../../workspaceProduct'
import { choose, selectUnder } from './dialogTestSteps'

vi.mock('../../../../shared/ipc', async () => (await import('../../../../test/fakeIpc')).fakeIpcModule())
const toast = vi.hoisted(() => ({ success: vi.fn(), error: vi.fn(), warning: vi.fn(), info: vi.fn() }))
vi.mock('sonner', () => ({ toast }))

const { SpokenCommerceVideoDialog } = await import('./SpokenCommerceVideoDialog')
type Props = Parameters<typeof SpokenCommerceVideoDialog>[0]

const product: WorkspaceProduct = {
  id: 'p1',
  name: 'Shoe',
  sellingPoints: 'Light',
  baseImagePath: '/p/shoe.png',
  productDirPath: ' /p ',
  updatedAt: '7',
}
const select = (key: string, options: unknown[], extra: object = {}): TaskFormField =>
  ({ key, label: key, type: 'select', required: true, options, ...extra }) as TaskFormField
const hostFields = [
  select('model_gender', [
    { label: 'Female', value: 'f' },
    { label: 'Male', value: 'm' },
  ]),
  select('model_skin_tone', ['light', 'dark']),
  select('model_age_stage', ['young', 'middle']),
  select('model_race', [{ label: ' Asian ', value: 'asian' }]),
]
const fields = [
  ...hostFields,
  select('generation_language', ['English', '中文']),
  select('model_key', ['kling', 'vidu-q2-pro-fast'], { default: 'vidu-q2-pro-fast' }),
  select('resolution', [], { dependsOn: 'model_key', optionsByModel: { kling: ['1080p'], 'vidu-q2-pro-fast': ['720p'] } }),
  select('ratio', ['9:16', '16:9']),
  select('duration', [], { dependsOn: 'model_key', optionsByModel: { 'vidu-q2-pro-fast': ['15', '5'] }, default: '8' }),
]
const definitionWith = (list: TaskFormField[]): ProductDefinition => ({ productType: 'cloud.spoken_commerce_video', form: { fields: list } })
const definition = definitionWith(fields)

let view: Rendered | null = null
beforeEach(() => {
  backend.reset()
  vi.clearAllMocks()
  backend.handlers.get_product_preparation_status = () => ({ status: 'ready', message: '' })
  backend.handlers.create_task = () => ({ id: 't5' })
  backend.handlers.generate_spoken_commerce_video_prompt = () => ({ prompt: '  Smile at the camera  ' })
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
    productDefinition: definition,
    pointsRules: [{ productType: 'cloud.spoken_commerce_video', modelKey: 'kling', pointsCost: 30, pointsCostParams: { duration: { '8': 2 } } }],
    onTasksCreated: vi.fn(),
    getPlaceholderFrame: () => ({ x: 5, y: 6, width: 7, height: 8 }),
    ...overrides,
  }
}

async function open(props: Props) {
  view = await render(<SpokenCommerceVideoDialog {...props} />)
  await flush()
}

const button = (text: string) => byText(document.body, 'button', text) as HTMLButtonElement
const prompt = () => document.querySelector('textarea') as HTMLTextAreaElement

describe('SpokenCommerceVideoDialog', () => {
  it('creates one task with the host choices, the capped duration and no extra prompt', async () => {
    const props = propsWith()
    await open(props)
    await choose(selectUnder('Host gender'), 'm')
    await click(button('Start generation'))
    await flush()
    expect(backend.commands()).toEqual(['get_product_preparation_status', 'create_task'])
    expect(backend.payloadsOf('create_task')).toEqual([
      {
        productType: 'cloud.spoken_commerce_video',
        accessToken: 'tok',
        input: {
          image: '/p/shoe.png',
          model_key: 'vidu-q2-pro-fast',
          model_gender: 'm',
          model_skin_tone: 'light',
          model_age_stage: 'young',
          model_race: 'asian',
          product_name: 'Shoe',
          selling_points: 'Light',
          generation_language: 'English',
          resolution: '720p',
          ratio: '9:16',
          duration: 10,
          output_dir: '/p',
          custom_base_name: 'Spoken commerce video',
        },
      },
    ])
    expect(props.onTasksCreated).toHaveBeenCalledWith({
      rootTaskId: 't5',
      children: [{ taskId: 't5', typeLabel: 'Spoken commerce video' }],
      placeholderFrame: { x: 5, y: 6, width: 7, height: 8 },
    })
    expect(toast.success).toHaveBeenCalledWith('Spoken commerce video task created.')
  })

  it('sends the default duration when the model has no duration options, and prices it', async () => {
    await open(propsWith())
    await choose(selectUnder('Video model'), 'kling')
    expect(selectUnder('Video duration (sec)').disabled).toBe(true)
    expect(document.querySelector('[data-testid="feature-points"]')?.textContent).toBe('60')
    await typeInto(prompt(), ' calm ')
    await click(button('Start generation'))
    await flush()
    expect(backend.payloadsOf('create_task')[0].input).toMatchObject({ model_key: 'kling', resolution: '1080p', duration: 8, extra_prompt: 'calm' })
  })

  it('asks for the prompt with "(unspecified)" for a host field without options, which keeps Start off', async () => {
    await open(propsWith({ productDefinition: definitionWith(fields.map((field) => (field.key === 'model_race' ? { ...field, options: [] } : field))) }))
    expect(selectUnder('Host ethnicity').disabled).toBe(true)
    expect(button('Start generation').disabled).toBe(true)
    await click(button('Generate prompt'))
    await flush()
    expect(backend.payloadsOf('generate_spoken_commerce_video_prompt')).toEqual([
      {
        accessToken: 'tok',
        baseImagePath: '/p/shoe.png',
        extraProductImagePaths: [],
        productName: 'Shoe',
        sellingPoints: 'Light',
        generationLanguage: 'English',
        durationSeconds: 10,
        resolution: '720p',
        ratio: '9:16',
        hostGenderLabel: 'Female',
        hostSkinLabel: 'light',
        hostAgeLabel: 'young',
        hostRaceLabel: '(unspecified)',
        promptLanguage: 'English',
      },
    ])
    expect(prompt().value).toBe('Smile at the camera')
    expect(toast.success).toHaveBeenCalledWith('Spoken commerce video prompt generated.')
  })

  it.each([
    ['a short balance', { session: { accessToken: 'tok', pointsBalance: 0 }, pointsRules: [{ productType: 'cloud.spoken_commerce_video', modelKey: '', pointsCost: 1 }] }, {}, 'Insufficient credits: need 1, balance 0.', 0],
    ['an unverifiable product', {}, { get_product_preparation_status: () => new Error('down') }, 'Cannot verify product environment. Please retry.', 1],
    ['a product that is not ready', {}, { get_product_preparation_status: () => ({ status: 'missing', message: '' }) }, 'Spoken commerce video product is not ready.', 1],
    ['a failed creation', {}, { create_task: () => new Error('quota exceeded') }, 'quota exceeded', 1],
  ] as [string, Partial<Props>, typeof backend.handlers, string, number][])('stops on %s with its message', async (_, overrides, handlers, message, readinessCalls) => {
    Object.assign(backend.handlers, handlers)
    const props = propsWith(overrides)
    await open(props)
    await click(button('Start generation'))
    await flush()
    expect(toast.error).toHaveBeenCalledWith(message)
    expect(backend.countOf('get_product_preparation_status')).toBe(readinessCalls)
    expect(props.onTasksCreated).not.toHaveBeenCalled()
    expect(button('Start generation').disabled).toBe(false)
  })

  it('starts from the defaults again on every opening', async () => {
    const props = propsWith()
    await open(props)
    await choose(selectUnder('Host gender'), 'm')
    await choose(selectUnder('Aspect ratio'), '16:9')
    await choose(selectUnder('Video duration (sec)'), '5')
    await typeInto(prompt(), 'calm')
    await view?.rerender(<SpokenCommerceVideoDialog {...props} open={false} />)
    await view?.rerender(<SpokenCommerceVideoDialog {...props} open />)
    await flush()
    expect(['Host gender', 'Aspect ratio', 'Video duration (sec)'].map((heading) => selectUnder(heading).value)).toEqual(['f', '9:16', '15'])
    expect(prompt().value).toBe('')
  })
})
