import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { i18n } from '../../../../shared/i18n/instance'
import type { ProductDefinition } from '../../../../shared/ipc/types'
import { backend } from '../../../../test/fakeIpc'
import { byText, click, flush, render, typeInto, type Rendered } from '../../../../test/render'
import type { WorkspaceProduct } from '../../workspaceProduct'
import { choose, selectUnder } from './dialogTestSteps'

vi.mock('../../../../shared/ipc', async () => (await import('../../../../test/fakeIpc')).fakeIpcModule())
const toast = vi.hoisted(() => ({ success: vi.fn(), error: vi.fn(), warning: vi.fn(), info: vi.fn() }))
vi.mock('sonner', () => ({ toast }))

const { ProductImageVideoDialog } = await import('./ProductImageVideoDialog')
type Props = Parameters<typeof ProductImageVideoDialog>[0]

const product: WorkspaceProduct = {
  id: 'p1',
  name: 'Shoe',
  sellingPoints: 'Light；Soft',
  baseImagePath: '/p/shoe.png',
  productDirPath: '/p',
  updatedAt: '7',
}
const select = (key: string, options: unknown[], extra: object = {}) => ({ key, label: key, type: 'select', required: false, options, ...extra })
const fields = [
  select('model_key', ['kling', 'vidu-q2-pro-fast'], { default: 'vidu-q2-pro-fast' }),
  select('generation_language', ['English', '中文']),
  select('resolution', [], { dependsOn: 'model_key', optionsByModel: { kling: ['720p', '1080p'], 'vidu-q2-pro-fast': ['540p', '720p'] } }),
  select('ratio', ['9:16', '16:9']),
  select('narration_enabled', [
    { label: 'Narration on', value: 'true' },
    { label: 'Narration off', value: 'false' },
  ]),
  select('duration', [], { dependsOn: 'model_key', optionsByModel: { kling: ['3', '8'], 'vidu-q2-pro-fast': ['12', '6'] } }),
]
const definition: ProductDefinition = { productType: 'cloud.product_image_video', form: { fields } }
const shots = [
  { label: 'Opening', value: 'open', category: 'Start' },
  { label: 'Close-up', value: 'close', category: 'Detail' },
  { label: 'Ending', value: 'end', category: 'Start' },
]

let view: Rendered | null = null
beforeEach(async () => {
  backend.reset()
  vi.clearAllMocks()
  await i18n.changeLanguage('en')
  backend.handlers.fetch_product_option = () => ({ optionKey: 'main_video_types', name: ' Shots ', options: shots })
  backend.handlers.get_product_preparation_status = () => ({ status: 'ready', message: '' })
  backend.handlers.resolve_incremental_file_path = ({ desiredPath }) => String(desiredPath)
  backend.handlers.create_task = () => ({ id: 't9' })
  backend.handlers.generate_main_product_video_script = () => ({ prompt: '  Shot 1: open  ' })
})
afterEach(async () => {
  await view?.unmount()
  view = null
  await i18n.changeLanguage('en')
})

function propsWith(overrides: Partial<Props> = {}): Props {
  return {
    open: true,
    onOpenChange: vi.fn(),
    product,
    baseImagePathOverride: null,
    session: { accessToken: 'tok', pointsBalance: 100 },
    productImageVideoDefinition: definition,
    pointsRules: [
      { productType: 'cloud.product_image_video', modelKey: '', pointsCost: 10, pointsCostParams: { duration: { '10': 2 } } },
    ],
    onTasksCreated: vi.fn(),
    getPlaceholderFrame: () => ({ x: 1, y: 2, width: 3, height: 4 }),
    ...overrides,
  }
}

async function open(props: Props) {
  view = await render(<ProductImageVideoDialog {...props} />)
  await flush()
}

const button = (text: string) => byText(document.body, 'button', text) as HTMLButtonElement
const labelled = (label: string) => document.querySelector(`[aria-label="${label}"]`) as HTMLButtonElement
const shotBox = (label: string) => byText(document.body, 'label', label)?.querySelector('input') as HTMLInputElement
const script = () => document.querySelector('textarea') as HTMLTextAreaElement
const points = () => document.querySelector('[data-testid="feature-points"]')?.textContent

// Picks local files through a "+" button's menu.
async function pickLocal(label: string, paths: string[]) {
  backend.handlers['shell/open_dialog'] = () => paths
  backend.handlers.validate_task_files = ({ paths: given }) => (given as string[]).map((path) => ({ path, sizeBytes: 1 }))
  await click(labelled(label))
  await click(button('Choose from local files'))
  await flush()
}

describe('ProductImageVideoDialog', () => {
  it('sends the shots in tick order and shows that order', async () => {
    await open(propsWith())
    expect(document.body.textContent).toContain('Shots')
    expect(button('Generate prompt').disabled).toBe(true)
    await click(shotBox('Close-up'))
    await click(shotBox('Opening'))
    expect(document.querySelector('[data-testid="shot-order"]')?.textContent).toBe('Selected shots (order): Close-up → Opening')
    await click(button('Generate prompt'))
    await flush()
    expect(backend.payloadsOf('generate_main_product_video_script')).toEqual([
      {
        accessToken: 'tok',
        baseImagePath: '/p/shoe.png',
        firstFrameImagePath: null,
        extraProductImagePaths: [],
        compositionModules: ['close', 'open'],
        durationSeconds: 10,
        generationLanguage: 'English',
        narrationEnabled: true,
        subtitlesEnabled: true,
        productName: 'Shoe',
        sellingPoints: 'Light；Soft',
        promptLanguage: 'English',
      },
    ])
    expect(script().value).toBe('Shot 1: open')
    expect(toast.success).toHaveBeenCalledWith('Video script prompt generated.')
  })

  it('creates the task with the free file name, the capped duration and the fallback subtitles', async () => {
    const props = propsWith({ baseImagePathOverride: '/c/boot.png' })
    await open(props)
    expect([...selectUnder('Subtitles').options].map((option) => option.textContent)).toEqual(['With subtitles', 'Without subtitles'])
    expect(selectUnder('Duration (sec)').value).toBe('12')
    await click(shotBox('Ending'))
    await click(shotBox('Close-up'))
    await typeInto(script(), ' my script ')
    expect(points()).toBe('20')
    await click(button('Start generation'))
    await flush()
    expect(backend.commands()).toEqual([
      'fetch_product_option',
      'get_product_preparation_status',
      'resolve_incremental_file_path',
      'create_task',
    ])
    expect(backend.payloadsOf('resolve_incremental_file_path')).toEqual([{ desiredPath: '/p/boot_main product video.mp4' }])
    expect(backend.payloadsOf('create_task')).toEqual([
      {
        productType: 'cloud.product_image_video',
        accessToken: 'tok',
        input: {
          image: '/c/boot.png',
          model_key: 'vidu-q2-pro-fast',
          generation_language: 'English',
          product_name: 'Shoe',
          selling_points: 'Light；Soft',
          prompt: 'my script',
          resolution: '540p',
          ratio: '9:16',
          duration: 10,
          narration_enabled: 'true',
          subtitles_enabled: 'true',
          custom_base_name: 'boot_main product video',
          output_dir: '/p',
          composition_modules: '["end","close"]',
        },
      },
    ])
    expect(props.onTasksCreated).toHaveBeenCalledWith({
      rootTaskId: 't9',
      children: [{ taskId: 't9', typeLabel: 'Main image video' }],
      placeholderFrame: { x: 1, y: 2, width: 3, height: 4 },
    })
    expect(toast.success).toHaveBeenCalledWith('Main video generation task created.')
  })

  it('names the video after the next free file in Chinese', async () => {
    await i18n.changeLanguage('zh-CN')
    backend.handlers.resolve_incremental_file_path = ({ desiredPath }) => String(desiredPath).replace('.mp4', '2.mp4')
    await open(propsWith())
    await click(shotBox('Opening'))
    await typeInto(script(), '脚本')
    await click(button('开始生成'))
    await flush()
    expect(backend.payloadsOf('resolve_incremental_file_path')).toEqual([{ desiredPath: '/p/shoe_主图视频.mp4' }])
    expect(backend.payloadsOf('create_task')[0].input).toMatchObject({ custom_base_name: 'shoe_主图视频2' })
  })

  it.each([
    ['a short balance', { session: { accessToken: 'tok', pointsBalance: 19 } }, {}, 'Insufficient credits: need 20, balance 19.', 0],
    ['an unverifiable product', {}, { get_product_preparation_status: () => new Error('down') }, 'Cannot verify main video product environment. Please retry.', 1],
    ['a product that is not ready', {}, { get_product_preparation_status: () => ({ status: 'missing', message: '' }) }, 'Main video product is not ready.', 1],
    ['a name that cannot be assigned', {}, { resolve_incremental_file_path: () => new Error('disk') }, 'Cannot assign output filename.', 1],
    ['a failed creation', {}, { create_task: () => new Error('quota exceeded') }, 'quota exceeded', 1],
  ] as [string, Partial<Props>, typeof backend.handlers, string, number][])(
    'stops on %s with its message',
    async (_, change, handlers, message, readinessCalls) => {
      Object.assign(backend.handlers, handlers)
      const props = propsWith(change)
      await open(props)
      await click(shotBox('Opening'))
      await typeInto(script(), 'script')
      await click(button('Start generation'))
      await flush()
      expect(toast.error).toHaveBeenCalledWith(message)
      expect(backend.countOf('get_product_preparation_status')).toBe(readinessCalls)
      expect(props.onTasksCreated).not.toHaveBeenCalled()
      expect(button('Start generation').disabled).toBe(false)
    },
  )

  it('keeps at most 7 extra pictures once a first frame is chosen', async () => {
    await open(propsWith())
    await pickLocal('Select extra product image', ['/x/1.png', '/x/2.png', '/x/3.png', '/x/4.png', '/x/5.png', '/x/6.png', '/x/7.png', '/x/8.png'])
    expect(document.querySelectorAll('.feature-dialog-thumb-slot')).toHaveLength(8)
    expect(labelled('Select extra product image')).toBeNull()
    await pickLocal('Select first frame', ['/x/first.png'])
    expect(toast.warning).toHaveBeenCalledWith('First frame selected. Up to 7 supplement images (max 9 with main and first frame).')
    await click(shotBox('Opening'))
    await click(button('Generate prompt'))
    await flush()
    expect(backend.payloadsOf('generate_main_product_video_script')[0]).toMatchObject({
      firstFrameImagePath: '/x/first.png',
      extraProductImagePaths: ['/x/1.png', '/x/2.png', '/x/3.png', '/x/4.png', '/x/5.png', '/x/6.png', '/x/7.png'],
    })
  })

  it('keeps ratio and narration enabled without options while an empty model select is off', async () => {
    const bare: ProductDefinition = {
      productType: 'cloud.product_image_video',
      form: { fields: [select('model_key', []), select('ratio', []), select('narration_enabled', [])] },
    }
    await open(propsWith({ productImageVideoDefinition: bare }))
    expect(['Model', 'Ratio', 'Narration', 'Subtitles'].map((heading) => selectUnder(heading).disabled)).toEqual([true, false, false, false])
    expect(['Ratio', 'Narration'].map((heading) => selectUnder(heading).value)).toEqual(['', ''])
  })

  it('keeps model, language, ratio, narration and subtitles on reopening and clears the rest', async () => {
    const props = propsWith()
    await open(props)
    await choose(selectUnder('Model'), 'kling')
    await choose(selectUnder('Generation language'), '中文')
    await choose(selectUnder('Ratio'), '16:9')
    await choose(selectUnder('Narration'), 'false')
    await choose(selectUnder('Subtitles'), 'false')
    await choose(selectUnder('Resolution'), '1080p')
    await choose(selectUnder('Duration (sec)'), '8')
    await pickLocal('Select first frame', ['/x/first.png'])
    await click(shotBox('Opening'))
    await typeInto(script(), 'script')
    expect([selectUnder('Resolution').value, selectUnder('Duration (sec)').value]).toEqual(['1080p', '8'])
    await view?.rerender(<ProductImageVideoDialog {...props} open={false} />)
    await view?.rerender(<ProductImageVideoDialog {...props} open />)
    await flush()
    expect(['Model', 'Generation language', 'Ratio', 'Narration', 'Subtitles'].map((heading) => selectUnder(heading).value)).toEqual([
      'kling',
      '中文',
      '16:9',
      'false',
      'false',
    ])
    expect([selectUnder('Resolution').value, selectUnder('Duration (sec)').value]).toEqual(['720p', '3'])
    expect(document.querySelectorAll('.feature-dialog-thumb-slot')).toHaveLength(0)
    expect(shotBox('Opening').checked).toBe(false)
    expect(script().value).toBe('')
  })
})
