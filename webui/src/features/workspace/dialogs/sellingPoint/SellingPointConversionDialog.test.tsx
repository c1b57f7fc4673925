import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import type { JsonObject, ProductDefinition } from '../../../../shared/ipc/types'
import { backend } from '../../../../test/fakeIpc'
import { byText, chooseOption, click, flush, render, typeInto, type Rendered } from '../../../../test/render'
import type { WorkspaceProduct } from '../../workspaceProduct'
import { frameProps, numberedGroup } from '../../../../test/itemDialogFixtures'

vi.mock('../../../../shared/ipc', async () => (await import('../../../../test/fakeIpc')).fakeIpcModule())
const toast = vi.hoisted(() => ({ success: vi.fn(), error: vi.fn(), warning: vi.fn(), info: vi.fn() }))
vi.mock('sonner', () => ({ toast }))

const { SellingPointConversionDialog } = await import('./SellingPointConversionDialog')
type Props = Parameters<typeof SellingPointConversionDialog>[0]

const long = 'Double wall keeps drinks hot all day'
const product: WorkspaceProduct = {
  id: 'p1',
  name: 'Cup',
  sellingPoints: `Leak/proof: lid；；Light;${long}`,
  baseImagePath: '/p/cup.png',
  productDirPath: '/p',
  updatedAt: '3',
}
const definition: ProductDefinition = {
  productType: 'cloud.selling_point_conversion_image',
  form: {
    fields: [
      { key: 'model_key', label: 'Model', required: true, type: 'select', options: ['m1', 'm2'], default: 'm2' },
      { key: 'generation_language', label: 'Language', required: true, type: 'select', options: ['English', '简体中文'] },
    ],
  },
}
const rules = [{ productType: 'cloud.selling_point_conversion_image', modelKey: '', pointsCost: 3 }]

let view: Rendered | null = null
beforeEach(() => {
  backend.reset()
  vi.clearAllMocks()
  backend.handlers.generate_selling_point_conversion_prompt = (payload) => ({ prompt: `Show ${payload.targetSellingPoint}` })
  backend.handlers.get_product_preparation_status = () => ({ status: 'ready', message: '' })
  backend.handlers.create_task_group = numberedGroup
})
afterEach(async () => {
  await view?.unmount()
  view = null
})

function propsWith(overrides: Partial<Props> = {}): Props {
  return { ...frameProps(product), sellingPointConversionDefinition: definition, pointsRules: rules, ...overrides }
}

async function open(props: Props) {
  view = await render(<SellingPointConversionDialog {...props} />)
  await flush()
}

const button = (text: string) => byText(document.body, 'button', text) as HTMLButtonElement
const tick = (text: string) => click(byText(document.body, 'label', text)?.querySelector('input'))
const prompts = () => [...document.querySelectorAll('textarea')].map((box) => box.value)
const selectNamed = (heading: string) => byText(document.body, 'label > span', heading)?.parentElement?.querySelector('select') as HTMLSelectElement

async function generateAll() {
  await click(button('Generate prompt'))
  await flush()
}

describe('SellingPointConversionDialog', () => {
  it('lists the split selling points, and without any shows the hint with the batch off', async () => {
    await open(propsWith())
    expect([...document.querySelectorAll('.feature-dialog-scroll label')].map((node) => node.textContent)).toEqual(['Leak/proof: lid', 'Light', long])
    await view?.unmount()
    await open(propsWith({ product: { ...product, sellingPoints: ' ；; ' } }))
    expect(document.body.textContent).toContain('No selling points. Add them in product info, separated by 「；」.')
    expect(button('Generate prompt').disabled).toBe(true)
  })

  it('generates one prompt per chosen point and creates the group in list order', async () => {
    const props = propsWith({ baseImagePathOverride: '/c/pick.png' })
    await open(props)
    await tick(long)
    await tick('Leak/proof: lid')
    await chooseOption(selectNamed('Output ratio'), '9:16')
    expect([...selectNamed('Output ratio').options].map((option) => option.value)).toEqual(['1:1', '3:4', '9:16'])
    expect(document.querySelector('[data-testid="feature-points"]')?.textContent).toBe('6')
    await generateAll()
    expect(backend.payloadsOf('generate_selling_point_conversion_prompt')).toEqual(
      ['Leak/proof: lid', long].map((point) => ({
        accessToken: 'tok',
        baseImagePath: '/c/pick.png',
        extraProductImagePaths: [],
        platformId: 'amazon',
        generationLanguage: 'English',
        aspectRatio: '9:16',
        productName: 'Cup',
        targetSellingPoint: point,
        promptLanguage: 'English',
      })),
    )
    expect(toast.success).toHaveBeenCalledWith('Generated 2 selling point prompt(s).')
    expect(prompts()).toEqual(['Show Leak/proof: lid', `Show ${long}`])
    await typeInto(document.querySelectorAll('textarea')[1], ' edited ')
    await click(button('Start generation'))
    await flush()
    const [request] = backend.payloadsOf('create_task_group')
    expect(request.productType).toBe('cloud.selling_point_conversion_image')
    expect(request.accessToken).toBe('tok')
    const inputs = request.inputs as JsonObject[]
    expect(inputs[0]).toEqual({
      image: '/c/pick.png',
      selling_points: 'Leak/proof: lid',
      generation_prompt: 'Show Leak/proof: lid',
      generation_language: 'English',
      platform_id: 'amazon',
      model_key: 'm2',
      aspect_ratio: '9:16',
      output_dir: '/p',
      custom_base_name: 'Leak_proof_ lid',
    })
    expect([inputs[1].selling_points, inputs[1].generation_prompt, inputs[1].custom_base_name]).toEqual([long, 'edited', long])
    expect(props.onTasksCreated).toHaveBeenCalledWith({
      rootTaskId: 'g1',
      children: [
        { taskId: 'c1', typeLabel: 'Leak/proof: lid' },
        { taskId: 'c2', typeLabel: 'Double wall keeps …' },
      ],
    })
    expect(toast.success).toHaveBeenCalledWith('Created 2 selling point conversion task(s).')
  })

  it('keeps the answers that came and names the failed points', async () => {
    backend.handlers.generate_selling_point_conversion_prompt = (payload) =>
      payload.targetSellingPoint === 'Light' ? new Error('busy') : { prompt: 'Lid shot' }
    await open(propsWith())
    await tick('Leak/proof: lid')
    await tick('Light')
    await generateAll()
    expect(toast.warning).toHaveBeenCalledWith('Failed selling points, please retry: Light')
    expect(prompts()).toEqual(['Lid shot', ''])
    expect(button('Start generation').disabled).toBe(true)
  })

  it('generates one row and tells it apart from the batch', async () => {
    await open(propsWith())
    await tick('Light')
    await click(byText(document.body, 'td button', 'Generate prompt'))
    await flush()
    expect(backend.payloadsOf('generate_selling_point_conversion_prompt').map((p) => p.targetSellingPoint)).toEqual(['Light'])
    expect(toast.success).toHaveBeenCalledWith('Prompt generated for this selling point.')
  })

  it.each([
    ['signed out', { session: { accessToken: ' ', pointsBalance: 20 } }],
    ['no definition yet', { sellingPointConversionDefinition: null }],
    ['no product picture', { product: { ...product, baseImagePath: ' ' } }],
  ] as [string, Partial<Props>][])('keeps Start generation off when %s', async (_, change) => {
    await open(propsWith(change))
    await tick('Light')
    await typeInto(document.querySelector('textarea'), 'a prompt')
    expect(button('Start generation').disabled).toBe(true)
  })

  it.each([
    ['the readiness call fails', () => new Error('down'), 20, 'Cannot verify selling point conversion product environment. Please retry.'],
    ['the product is not ready', () => ({ status: 'installing', message: 'Still installing' }), 20, 'Still installing'],
    ['not ready without a message', () => ({ status: 'installing', message: '' }), 20, 'Selling point conversion product is not ready.'],
    ['the balance is too low', () => ({ status: 'ready' }), 5, 'Insufficient credits: need 6 (2 × 3 each), balance 5.'],
  ] as [string, () => unknown, number, string][])('creates nothing when %s', async (_, readiness, balance, text) => {
    backend.handlers.get_product_preparation_status = readiness
    await open(propsWith({ session: { accessToken: 'tok', pointsBalance: balance } }))
    await tick('Light')
    await tick(long)
    await generateAll()
    await click(button('Start generation'))
    await flush()
    expect(toast.error).toHaveBeenCalledWith(text)
    expect(backend.countOf('create_task_group')).toBe(0)
  })

  it('starts empty on reopening but keeps the model', async () => {
    const props = propsWith()
    await open(props)
    await chooseOption(selectNamed('Model'), 'm1')
    await tick('Light')
    await view?.rerender(<SellingPointConversionDialog {...props} open={false} />)
    await view?.rerender(<SellingPointConversionDialog {...props} open />)
    await flush()
    expect(document.body.textContent).toContain('Select selling points on the left.')
    expect(selectNamed('Model').value).toBe('m1')
    expect(selectNamed('Output ratio').value).toBe('1:1')
  })
})
