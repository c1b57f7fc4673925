import { beforeEach, describe, expect, it, vi } from 'vitest'
import type { ProductDefinition } from '../../../../shared/ipc/types'
import { dialogMount } from '../../../../test/dialogMount'
import { backend } from '../../../../test/fakeIpc'
import { fakeVideos as videos, probedVideos as probed, resetFakeVideos } from '../../../../test/videoProbeFake'
import { byText, click, flush, typeInto } from '../../../../test/render'
import type { WorkspaceProduct } from '../../workspaceProduct'

vi.mock('../../../../shared/ipc', async () => (await import('../../../../test/fakeIpc')).fakeIpcModule())
const toast = vi.hoisted(() => ({ success: vi.fn(), error: vi.fn(), warning: vi.fn(), info: vi.fn() }))
vi.mock('sonner', () => ({ toast }))
vi.mock('../../../../shared/media/video', async (importOriginal) =>
  (await import('../../../../test/videoProbeFake')).fakeVideoModule(await importOriginal()),
)

const { VideoPreciseReplaceDialog } = await import('./VideoPreciseReplaceDialog')
type Props = Parameters<typeof VideoPreciseReplaceDialog>[0]
const dialog = dialogMount(VideoPreciseReplaceDialog)
const open = dialog.open

const product: WorkspaceProduct = { id: 'p1', name: 'Shoe', sellingPoints: '', baseImagePath: '/p/shoe.png', productDirPath: '/p', updatedAt: '7' }
const field = (key: string, extra: Record<string, unknown>) => ({ key, label: key, type: 'select', required: true, ...extra })
const preDefinition: ProductDefinition = {
  productType: 'cloud.video_product_replace_pre_analysis',
  form: { fields: [field('model_key', { options: ['pre1'] }), { key: 'replace_subject_name', label: 'n', type: 'text', required: true, placeholder: ' ' }] },
}
const preciseDefinition: ProductDefinition = {
  productType: 'cloud.video_product_replace_precise_analysis',
  form: {
    fields: [
      field('model_key', { options: ['fast', 'pro'] }),
      field('resolution', { dependsOn: 'model_key', optionsByModel: { fast: ['540p', '720p'], pro: ['480p', '720p', '1080p'] }, default: '720p' }),
      field('ratio', { options: ['16:9', '9:16'] }),
      { key: 'supplement_prompt', label: 's', type: 'textarea', required: false, placeholder: ' Keep it calm ' },
    ],
  },
}
const rules = [
  { productType: 'cloud.video_product_replace_pre_analysis', modelKey: '', pointsCost: 3 },
  { productType: 'cloud.video_product_replace_precise_analysis', modelKey: '', pointsCost: 2, pointsCostParams: { duration: { __multiplyByIntegerValue: true } } },
]

beforeEach(() => {
  backend.reset()
  vi.clearAllMocks()
  resetFakeVideos()
  videos.set('/v/clip.mp4', { durationSec: 9.5, width: 1280, height: 720 })
})

function propsWith(overrides: Partial<Props> = {}): Props {
  return {
    open: true,
    onOpenChange: vi.fn(),
    product,
    baseImagePathOverride: null,
    initialVideoPath: '/v/clip.mp4',
    session: { accessToken: 'tok', pointsBalance: 100 },
    preAnalysisDefinition: preDefinition,
    preciseAnalysisDefinition: preciseDefinition,
    pointsRules: rules,
    flowBusy: false,
    onRunPipeline: vi.fn(async () => undefined),
    ...overrides,
  }
}

const start = () => document.querySelector('.feature-dialog-submit button') as HTMLButtonElement
const subject = () => document.querySelector('input[maxlength="200"]') as HTMLInputElement
const selects = () => [...document.querySelectorAll('select')] as HTMLSelectElement[]
const points = () => document.querySelector('[data-testid="feature-points"]')?.textContent

async function choose(element: HTMLSelectElement, value: string) {
  const { act } = await import('react')
  await act(async () => {
    element.value = value
    element.dispatchEvent(new Event('change', { bubbles: true }))
  })
}

describe('VideoPreciseReplaceDialog', () => {
  it('hands the page its choices with the video measured again', async () => {
    const props = propsWith({ baseImagePathOverride: '/c/pick.png' })
    await open(props)
    expect(points()).toBe(String(3 + 2 * 10))
    expect(subject().placeholder).toBe('e.g. old packaging box, beverage bottle in frame')
    expect((document.querySelector('textarea') as HTMLTextAreaElement).placeholder).toBe('Keep it calm')
    expect(start().disabled).toBe(true)
    await typeInto(subject(), '  old bottle ')
    await typeInto(document.querySelector('textarea'), ' slow ')
    await click(start())
    await flush()
    expect(props.onRunPipeline).toHaveBeenCalledTimes(1)
    const request = vi.mocked(props.onRunPipeline).mock.calls[0][0]
    expect(request).toEqual({
      effectiveBaseImagePath: '/c/pick.png',
      detailPaths: [],
      videoPath: '/v/clip.mp4',
      replaceSubjectName: 'old bottle',
      preModelKey: 'pre1',
      preciseModelKey: 'fast',
      preciseResolution: '720p',
      preciseRatio: '16:9',
      videoDurationRounded: 10,
      supplementPrompt: 'slow',
      preCustomBaseNameUuid: expect.stringMatching(/\S/),
    })
    expect(probed).toEqual(['asset://localhost/%2Fv%2Fclip.mp4', 'asset://localhost/%2Fv%2Fclip.mp4'])
    expect(backend.commands()).toEqual([])
  })

  it.each([
    ['a 1.9 s video', { durationSec: 1.9, width: 720, height: 1280 }, 'The video must be 2–15 seconds long (it is about 1.90 s). No task was created.'],
    [
      'a 1920 × 1080 video',
      { durationSec: 6, width: 1920, height: 1080 },
      "The video's short side must be 480–720 pixels (it is about 1920×1080). Choose a video that fits.",
    ],
    ['too few points', { durationSec: 15.0004, width: 720, height: 720 }, 'Insufficient credits: need 33, balance 30.'],
  ])('refuses %s at submission', async (_, info, text) => {
    videos.set('/v/clip.mp4', info)
    const props = propsWith({ session: { accessToken: 'tok', pointsBalance: 30 } })
    await open(props)
    await typeInto(subject(), 'bottle')
    expect(start().disabled).toBe(false)
    await click(start())
    await flush()
    expect(toast.error).toHaveBeenCalledWith(text)
    expect(props.onRunPipeline).not.toHaveBeenCalled()
  })

  it('measures an address directly and shows a failed flow with its message', async () => {
    videos.set('https://cdn.example/v.mp4', { durationSec: 4, width: 480, height: 854 })
    const props = propsWith({ initialVideoPath: ' https://cdn.example/v.mp4 ', onRunPipeline: vi.fn(async () => Promise.reject(new Error('  '))) })
    await open(props)
    await typeInto(subject(), 'bottle')
    await click(start())
    await flush()
    expect(probed).toEqual(['https://cdn.example/v.mp4', 'https://cdn.example/v.mp4'])
    expect(vi.mocked(props.onRunPipeline).mock.calls[0][0].videoPath).toBe('https://cdn.example/v.mp4')
    expect(toast.error).toHaveBeenCalledWith('Pipeline execution failed. Please retry.')
  })

  it('keeps Start off until the duration is known, showing … for the price', async () => {
    await open(propsWith({ initialVideoPath: '/v/broken.mp4' }))
    await typeInto(subject(), 'bottle')
    expect(points()).toBe('…')
    expect(start().disabled).toBe(true)
  })

  it('resets the resolution to the first of a newly chosen output model', async () => {
    await open(propsWith())
    const [, output, resolution] = selects()
    expect(resolution.value).toBe('720p')
    await choose(output, 'pro')
    expect(output.value).toBe('pro')
    expect([...resolution.options].map((o) => o.value)).toEqual(['480p', '720p', '1080p'])
    expect(resolution.value).toBe('480p')
    await choose(resolution, '720p')
    await choose(output, 'fast')
    expect(resolution.value).toBe('540p')
  })

  it('locks the inputs while the flow runs, except removing detail pictures', async () => {
    backend.handlers['shell/open_dialog'] = () => ['/d/1.png', '/d/2.png', '/d/3.png', '/d/4.png']
    backend.handlers.validate_task_files = (payload) => (payload.paths as string[]).map((path) => ({ path, sizeBytes: 1 }))
    const props = propsWith()
    await open(props)
    await click(document.querySelector('button[aria-label="Add detail reference image"]'))
    await click(byText(document.body, '[role="menuitem"]', 'Choose from local files'))
    await flush()
    expect(document.querySelectorAll('.feature-dialog-thumb-slot img')).toHaveLength(3)
    await dialog.rerender({ ...props, flowBusy: true })
    expect(start().textContent).toBe('Analyzing video…')
    expect(start().disabled).toBe(true)
    expect(document.querySelector('.feature-dialog-overlay')?.textContent).toBe('Analyzing video')
    expect([subject(), document.querySelector('textarea'), ...selects()].every((element) => (element as HTMLInputElement).disabled)).toBe(true)
    expect((byText(document.body, 'button', 'Clear') as HTMLButtonElement).disabled).toBe(true)
    const removes = [...document.querySelectorAll('button[aria-label="Remove reference"]')] as HTMLButtonElement[]
    expect(removes.map((button) => button.disabled)).toEqual([false, false, false])
    await click(removes[0])
    expect(document.querySelectorAll('button[aria-label="Remove reference"]')).toHaveLength(2)
  })
})
