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

const { ViralVideoReplicaDialog } = await import('./ViralVideoReplicaDialog')
type Props = Parameters<typeof ViralVideoReplicaDialog>[0]
const dialog = dialogMount(ViralVideoReplicaDialog)
const open = dialog.open

const product: WorkspaceProduct = {
  id: 'p1',
  name: ' Shoe ',
  sellingPoints: ' light ',
  baseImagePath: '/p/shoe.png',
  productDirPath: '/p',
  updatedAt: '7',
}
const field = (key: string, extra: Record<string, unknown>) => ({ key, label: key, type: 'select', required: true, ...extra })
const byModel = (lists: Record<string, string[]>) => ({ dependsOn: 'model_key', optionsByModel: lists })
const storyboardDefinition: ProductDefinition = { productType: 'cloud.video_script_storyboard', form: { fields: [field('model_key', { options: ['sb1'] })] } }
const videoDefinition: ProductDefinition = {
  productType: 'cloud.storyboard_to_video',
  form: {
    fields: [
      field('model_key', { options: ['vidu-q2-pro-fast', 'kling'] }),
      field('resolution', byModel({ 'vidu-q2-pro-fast': ['720p', '1080p'], kling: ['480p'] })),
      field('ratio', byModel({ 'vidu-q2-pro-fast': ['9:16'], kling: ['1:1'] })),
      field('duration', { ...byModel({ 'vidu-q2-pro-fast': ['5', '12'], kling: ['5'] }), default: '12' }),
    ],
  },
}
const models = [
  { id: 'm1', name: 'Anna', status: 'success', imagePath: '/m/anna.png', updatedAt: '1' },
  { id: 'm2', name: 'Ben', status: 'generating', imagePath: '/m/ben.png' },
]

beforeEach(() => {
  backend.reset()
  vi.clearAllMocks()
  resetFakeVideos()
  videos.set('/v/ref.mp4', { durationSec: 8, width: 720, height: 1280 })
  videos.set('/v/long.mp4', { durationSec: 16, width: 720, height: 1280 })
  backend.handlers.list_model_library_items = () => models
  backend.handlers.generate_viral_video_replica_storyboard_prompt = () => ({ prompt: '  shot 1; shot 2  ' })
})

function propsWith(overrides: Partial<Props> = {}): Props {
  return {
    open: true,
    onOpenChange: vi.fn(),
    product,
    baseImagePathOverride: null,
    initialReferenceVideoPath: '/v/ref.mp4',
    session: { accessToken: 'tok', pointsBalance: 100 },
    videoScriptStoryboardDefinition: storyboardDefinition,
    storyboardToVideoDefinition: videoDefinition,
    pointsRules: [{ productType: 'cloud.storyboard_to_video', modelKey: '', pointsCost: 1, pointsCostParams: { duration: { __multiplyByIntegerValue: true } } }],
    flowBusy: false,
    onStartFlow: vi.fn(async () => undefined),
    ...overrides,
  }
}

const button = (text: string) => byText(document.body, 'button', text) as HTMLButtonElement
const start = () => document.querySelector('.feature-dialog-submit button') as HTMLButtonElement
const script = () => document.querySelector('textarea') as HTMLTextAreaElement
const chosenTitle = () => document.querySelector('.library-picker-title')?.textContent

describe('ViralVideoReplicaDialog', () => {
  it('writes the storyboard script and hands the page its choices', async () => {
    const props = propsWith()
    await open(props)
    await click(button('Anna'))
    expect(start().disabled).toBe(true)
    await click(button('Generate prompt'))
    await flush()
    expect(backend.payloadsOf('generate_viral_video_replica_storyboard_prompt')).toEqual([
      {
        accessToken: 'tok',
        referenceVideoPath: '/v/ref.mp4',
        baseImagePath: '/p/shoe.png',
        extraProductImagePaths: [],
        characterImagePath: '/m/anna.png',
        durationSeconds: 10,
        productName: 'Shoe',
        sellingPoints: 'light',
        promptLanguage: 'English',
      },
    ])
    expect(script().value).toBe('shot 1; shot 2')
    expect(toast.success).toHaveBeenCalledWith('Storyboard script prompt generated.')
    expect(start().title).toBe('About 10 credits')
    await click(start())
    await flush()
    expect(props.onStartFlow).toHaveBeenCalledWith({
      effectiveBaseImagePath: '/p/shoe.png',
      detailPaths: [],
      videoPath: '/v/ref.mp4',
      characterReferencePath: '/m/anna.png',
      storyboardModelKey: 'sb1',
      mergedStoryboardScriptPrompt: 'shot 1; shot 2',
      videoModelKey: 'vidu-q2-pro-fast',
      resolution: '720p',
      ratio: '9:16',
      durationSeconds: 10,
      uuidBaseName: expect.stringMatching(/\S/),
    })
    expect(probed).toEqual(['asset://localhost/%2Fv%2Fref.mp4', 'asset://localhost/%2Fv%2Fref.mp4'])
  })

  it('takes a reference address without measuring it', async () => {
    const props = propsWith({ initialReferenceVideoPath: 'https://cdn.example/v/hit' })
    await open(props)
    await typeInto(script(), ' my shots ')
    await click(start())
    await flush()
    expect(probed).toEqual([])
    expect(vi.mocked(props.onStartFlow).mock.calls[0][0]).toMatchObject({ videoPath: 'https://cdn.example/v/hit', characterReferencePath: null })
  })

  it('refuses a 16 s local video with both buttons', async () => {
    const props = propsWith({ initialReferenceVideoPath: '/v/long.mp4' })
    await open(props)
    await click(button('Generate prompt'))
    await typeInto(script(), 'shots')
    await click(start())
    await flush()
    const text = 'The video must be 2–15 seconds long (it is about 16.00 s). No task was created.'
    expect(toast.error.mock.calls).toEqual([[text], [text]])
    expect(backend.countOf('generate_viral_video_replica_storyboard_prompt')).toBe(0)
    expect(props.onStartFlow).not.toHaveBeenCalled()
  })

  it.each([
    ['an empty answer', () => ({ prompt: '  ' }), 'No valid storyboard script generated. Please retry.'],
    ['a failed call', () => new Error('  '), 'Failed to generate prompt. Please retry.'],
  ])('shows %s of the prompt command', async (_, answer, text) => {
    backend.handlers.generate_viral_video_replica_storyboard_prompt = answer
    await open(propsWith())
    await click(button('Generate prompt'))
    await flush()
    expect(toast.error).toHaveBeenCalledWith(text)
    expect(script().value).toBe('')
  })

  it('replaces a library character by an upload and clears both', async () => {
    backend.handlers['shell/open_dialog'] = () => '/d/me.webp'
    backend.handlers.validate_task_files = () => [{ path: '/d/me.webp', sizeBytes: 1 }]
    await open(propsWith())
    await click(button('Anna'))
    expect(chosenTitle()).toBe('Anna')
    await click(button('Upload'))
    await flush()
    expect(chosenTitle()).toBe('me')
    expect(button('Anna').getAttribute('aria-pressed')).toBe('false')
    await click(document.querySelector('.library-picker-chosen button'))
    expect(document.querySelector('.library-picker-chosen')).toBeNull()
    expect(document.querySelector('.local-video-name')?.textContent).toBe('ref.mp4')
  })

  it('shows a failed insufficient balance and a failed flow', async () => {
    const poor = propsWith({ session: { accessToken: 'tok', pointsBalance: 9 } })
    await open(poor)
    await typeInto(script(), 'shots')
    await click(start())
    await flush()
    expect(toast.error).toHaveBeenLastCalledWith('Insufficient credits: need 10, balance 9.')
    await dialog.rerender({ ...poor, session: { accessToken: 'tok', pointsBalance: 10 }, onStartFlow: async () => Promise.reject(new Error('')) })
    await click(start())
    await flush()
    expect(toast.error).toHaveBeenLastCalledWith('Failed to create pipeline.')
  })

  it('locks the dialog while the flow runs and starts afresh on the next opening', async () => {
    const props = propsWith()
    await open(props)
    await click(button('Anna'))
    await typeInto(script(), 'shots')
    await dialog.rerender({ ...props, flowBusy: true })
    expect(start().textContent).toBe('Generating storyboard…')
    expect(document.querySelector('.feature-dialog-overlay')?.textContent).toBe('Generating storyboard…')
    expect((document.querySelector('.video-dialog-fieldset') as HTMLFieldSetElement).disabled).toBe(true)
    expect([button('Generate prompt'), script(), ...document.querySelectorAll('select')].every((e) => (e as HTMLInputElement).disabled)).toBe(true)
    await dialog.rerender({ ...props, open: false })
    await dialog.rerender(props)
    await flush()
    expect(script().value).toBe('')
    expect(document.querySelector('.library-picker-chosen')).toBeNull()
    expect(backend.countOf('list_model_library_items')).toBe(2)
  })
})
