import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import type { JsonObject, ProductDefinition } from '../../../../shared/ipc/types'
import { backend } from '../../../../test/fakeIpc'
import { byText, chooseOption, click, flush, render, typeInto, type Rendered } from '../../../../test/render'
import type { WorkspaceProduct } from '../../workspaceProduct'
import { frameProps, numberedGroup } from '../../../../test/itemDialogFixtures'

vi.mock('../../../../shared/ipc', async () => (await import('../../../../test/fakeIpc')).fakeIpcModule())
const toast = vi.hoisted(() => ({ success: vi.fn(), error: vi.fn(), warning: vi.fn(), info: vi.fn() }))
vi.mock('sonner', () => ({ toast }))

const { MarketingAdDialog, MarketingContentDialog } = await import('./MarketingDialog')
type Props = Parameters<typeof MarketingContentDialog>[0]

const product: WorkspaceProduct = {
  id: 'p1',
  name: 'Cup',
  sellingPoints: 'Light；Warm',
  baseImagePath: '/p/cup.png',
  productDirPath: '/p',
  updatedAt: '3',
}
const modelField = { key: 'model_key', label: 'Model', required: true, type: 'select', options: ['m1', 'm2'] }
const definition: ProductDefinition = { productType: 'cloud.marketing_ad_image_generate', form: { fields: [modelField] } }
const rules = [{ productType: 'cloud.marketing_ad_image_generate', modelKey: '', pointsCost: 2 }]
const types = [
  { label: 'Poster', value: 'poster', category: 'Feed' },
  { label: 'Banner', value: 'banner' },
  { label: 'Story', value: 'story' },
]

// Poster answers under its own key, Banner only under another, Story fails.
function prompter(payload: JsonObject) {
  const [type] = payload.mainImageTypes as string[]
  if (type === 'poster') return { mainPrompts: { poster: ' Poster prompt ' } }
  if (type === 'banner') return { mainPrompts: { unrelated: 'Banner prompt' } }
  return new Error('overloaded')
}

let view: Rendered | null = null
beforeEach(() => {
  backend.reset()
  vi.clearAllMocks()
  backend.handlers.fetch_product_option = (payload) => ({ name: payload.optionKey === 'ad_content_types' ? ' Ad kinds ' : '', options: types })
  backend.handlers.generate_product_set_prompts = prompter
  backend.handlers.get_product_preparation_status = () => ({ status: 'ready', message: '' })
  backend.handlers.create_task_group = numberedGroup
})
afterEach(async () => {
  await view?.unmount()
  view = null
})

function propsWith(overrides: Partial<Props> = {}): Props {
  return { ...frameProps(product), marketingAdDefinition: definition, pointsRules: rules, ...overrides }
}

async function open(props: Props, dialog = MarketingContentDialog) {
  view = await render(dialog(props))
  await flush()
}

const button = (text: string) => byText(document.body, 'button', text) as HTMLButtonElement
const tick = (text: string) => click(byText(document.body, 'label', text)?.querySelector('input'))
const prompts = () => [...document.querySelectorAll('textarea')].map((box) => box.value)
const selectNamed = (heading: string) => byText(document.body, 'label > span', heading)?.parentElement?.querySelector('select') as HTMLSelectElement
const optionValues = (select: HTMLSelectElement) => [...select.options].map((option) => option.value)

async function generateAll() {
  await click(button('Generate prompt'))
  await flush()
}

describe('MarketingDialog', () => {
  it('offers the content types as one flat list under the default title', async () => {
    await open(propsWith())
    expect(backend.payloadsOf('fetch_product_option')).toEqual([{ accessToken: 'tok', optionKey: 'marketing_content_types', locale: 'en' }])
    expect(document.body.textContent).toContain('Asset type selection')
    expect(document.querySelector('.feature-dialog-group-head')).toBeNull()
    expect([...document.querySelectorAll('.feature-dialog-candidate')].map((node) => node.textContent)).toEqual(['Poster', 'Banner', 'Story'])
  })

  it('asks each type once, uses another entry when its own is missing and retries a failure once', async () => {
    await open(propsWith())
    await chooseOption(selectNamed('Platform'), 'instagram')
    await tick('Story')
    await tick('Poster')
    await tick('Banner')
    await generateAll()
    const sent = backend.payloadsOf('generate_product_set_prompts')
    expect(sent.map((payload) => (payload.mainImageTypes as string[])[0])).toEqual(['poster', 'banner', 'story', 'story'])
    expect(sent[0]).toEqual({
      accessToken: 'tok',
      platform: 'instagram',
      productName: 'Cup',
      sellingPoints: 'Light；Warm',
      productImagePath: '/p/cup.png',
      extraProductImagePaths: [],
      referenceImagePaths: [],
      mainImageTypes: ['poster'],
      detailImageTypes: [],
      marketingContentTypeRules: true,
      generationLanguage: '',
      promptLanguage: 'English',
    })
    expect(prompts()).toEqual(['Poster prompt', 'Banner prompt', ''])
    expect(toast.warning).toHaveBeenCalledWith('Failed types, please retry: Story')
  })

  it('counts a type whose second request succeeds as done', async () => {
    let calls = 0
    backend.handlers.generate_product_set_prompts = () => (++calls === 1 ? new Error('flaky') : { mainPrompts: { story: 'Story prompt' } })
    await open(propsWith())
    await tick('Story')
    await click(byText(document.body, 'td button', 'Generate prompt'))
    await flush()
    expect(calls).toBe(2)
    expect(prompts()).toEqual(['Story prompt'])
    expect(toast.success).toHaveBeenCalledWith('Prompt generated for this asset type.')
  })

  it('creates one child per type in list order with the prompts and without the platform', async () => {
    const props = propsWith()
    await open(props, MarketingAdDialog)
    expect(document.body.textContent).toContain('Ad kinds')
    expect(selectNamed('Ad platform').value).toBe('xiaohongshu_feed_ad')
    expect(optionValues(selectNamed('Output ratio'))).toEqual(['1:1', '3:4', '4:5', '9:16', '16:9'])
    expect(selectNamed('Output ratio').value).toBe('3:4')
    await chooseOption(selectNamed('Output ratio'), '4:5')
    await tick('Story')
    await tick('Poster')
    await generateAll()
    expect(backend.payloadsOf('generate_product_set_prompts')[0].marketingAdPlatformTypeRules).toBe(true)
    expect(backend.payloadsOf('generate_product_set_prompts')[0].marketingContentTypeRules).toBeUndefined()
    expect(document.querySelector('[data-testid="feature-points"]')?.textContent).toBe('4')
    await typeInto(document.querySelectorAll('textarea')[1], ' Story by hand ')
    await click(button('Start generation'))
    await flush()
    const [request] = backend.payloadsOf('create_task_group')
    expect(request.productType).toBe('cloud.marketing_ad_image_generate')
    expect(request.inputs).toEqual([
      {
        image: '/p/cup.png',
        generation_language: '简体中文',
        model_key: 'm1',
        aspect_ratio: '4:5',
        generation_prompt: 'Poster prompt',
        custom_base_name: 'Ad asset_Poster',
        output_dir: '/p',
      },
      expect.objectContaining({ generation_prompt: 'Story by hand', custom_base_name: 'Ad asset_Story' }),
    ])
    expect(props.onTasksCreated).toHaveBeenCalledWith({
      rootTaskId: 'g1',
      children: [
        { taskId: 'c1', typeLabel: 'Poster' },
        { taskId: 'c2', typeLabel: 'Story' },
      ],
    })
    expect(toast.success).toHaveBeenCalledWith('Created 2 ad platform asset task(s).')
  })

  it.each([
    [['1:1', '3:4'], '3:4'],
    [['1:1', '9:16'], '1:1'],
  ])('with ratio options %j preselects %j', async (options, ratio) => {
    const withRatios = { ...definition, form: { fields: [modelField, { key: 'aspect_ratio', label: 'Ratio', required: true, type: 'select', options }] } }
    await open(propsWith({ marketingAdDefinition: withRatios }))
    expect(optionValues(selectNamed('Output ratio'))).toEqual(options)
    expect(selectNamed('Output ratio').value).toBe(ratio)
  })

  it('keeps the model across openings and each twin its own selection', async () => {
    const props = propsWith()
    view = await render(
      <>
        <MarketingContentDialog {...props} />
        <MarketingAdDialog {...props} open={false} />
      </>,
    )
    await flush()
    await chooseOption(selectNamed('Model'), 'm2')
    await tick('Banner')
    await view.rerender(
      <>
        <MarketingContentDialog {...props} open={false} />
        <MarketingAdDialog {...props} />
      </>,
    )
    await flush()
    expect(document.querySelector('.feature-dialog-candidate input:checked')).toBeNull()
    expect(selectNamed('Model').value).toBe('m1')
    await view.rerender(
      <>
        <MarketingContentDialog {...props} />
        <MarketingAdDialog {...props} open={false} />
      </>,
    )
    await flush()
    expect(selectNamed('Model').value).toBe('m2')
    expect(document.body.textContent).toContain('Select asset types on the left.')
  })

  it.each([
    ['the readiness call fails', () => new Error('down'), 20, 'Cannot verify marketing ad product environment. Please retry.'],
    ['the product is not ready', () => ({ status: 'installing', message: 'Still installing' }), 20, 'Still installing'],
    ['not ready without a message', () => ({ status: 'installing', message: '' }), 20, 'Marketing ad product is not ready.'],
    ['the balance is too low', () => ({ status: 'ready' }), 3, 'Insufficient credits: need 4 (2 × 2 each), balance 3.'],
  ] as [string, () => unknown, number, string][])('creates nothing when %s', async (_, readiness, balance, text) => {
    backend.handlers.get_product_preparation_status = readiness
    await open(propsWith({ session: { accessToken: 'tok', pointsBalance: balance } }))
    await tick('Poster')
    await tick('Banner')
    await generateAll()
    await click(button('Start generation'))
    await flush()
    expect(toast.error).toHaveBeenCalledWith(text)
    expect(backend.countOf('create_task_group')).toBe(0)
  })

  it.each([
    ['signed out', { session: { accessToken: '', pointsBalance: 20 } }],
    ['no definition yet', { marketingAdDefinition: null }],
  ] as [string, Partial<Props>][])('keeps Start generation off when %s', async (_, change) => {
    backend.handlers.fetch_product_option = () => ({ options: types })
    await open(propsWith(change))
    expect(button('Start generation').disabled).toBe(true)
  })
})
