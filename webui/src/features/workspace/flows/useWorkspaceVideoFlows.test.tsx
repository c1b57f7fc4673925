import { act } from 'react'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { i18n, t } from '../../../shared/i18n/instance'
import type { JsonObject, Task } from '../../../shared/ipc/types'
import type { TasksCreated } from '../../../shared/tasks/tasksCreated'
import { backend, type FakeHandler } from '../../../test/fakeIpc'
import { fakeTaskStore } from '../../../test/fakeTaskStore'
import { renderHookValue, type HookHandle } from '../../../test/hookProbe'
import { preciseRequest, viralRequest } from '../../../test/videoFlowFixtures'
import { restoredFlowTasks } from '../page/restoreFlowTasks'
import type { WorkspaceProduct } from '../workspaceProduct'

vi.mock('../../../shared/ipc', async () => (await import('../../../test/fakeIpc')).fakeIpcModule())
const toast = vi.hoisted(() => ({ success: vi.fn(), error: vi.fn(), warning: vi.fn(), info: vi.fn() }))
vi.mock('sonner', () => ({ toast }))

const { useWorkspaceVideoFlows } = await import('./useWorkspaceVideoFlows')
type Options = Parameters<typeof useWorkspaceVideoFlows>[0]
type Flows = ReturnType<typeof useWorkspaceVideoFlows>

const types = {
  pre: 'cloud.video_product_replace_pre_analysis',
  precise: 'cloud.video_product_replace_precise_analysis',
  storyboard: 'cloud.video_script_storyboard',
  video: 'cloud.storyboard_to_video',
}

const mug: WorkspaceProduct = { id: 'p1', name: 'Mug', sellingPoints: '', baseImagePath: '/ws/mug/base.png', productDirPath: '/ws/mug/', updatedAt: '1' }
const lamp: WorkspaceProduct = { ...mug, id: 'p2', name: 'Lamp', productDirPath: '/ws/lamp' }
const frame = { x: 10, y: 20, width: 300, height: 400 }
const strip = { compositeAbsolutePath: '/ws/mug/strip.PNG', durationSec: 9.6, cellWidth: 320, cellHeight: 568, gridCols: 3 }
const script = 'Shot 1: the bottle on a desk'

const precise = preciseRequest
const viral = viralRequest

let store: ReturnType<typeof fakeTaskStore>
let hook: HookHandle<Flows> | undefined
let options: Options
let runs = 0
const created: TasksCreated[] = []

const handlers = (answers: Record<string, FakeHandler | undefined>) => Object.assign(backend.handlers, answers)
const tasksOf = (type: string) => store.tasks.filter((task) => task.productType === type)
const payloadOf = (command: string, index = 0) => backend.payloadsOf(command)[index]

beforeEach(() => {
  vi.useFakeTimers()
  vi.clearAllMocks()
  created.length = 0
  runs += 1
  store = fakeTaskStore([])
  // The follower behind the flows remembers task ids for the whole run of the
  // UI, so every test creates tasks of its own ids.
  const create = backend.handlers.create_task
  handlers({
    create_task: async (payload, args) => {
      const task = (await create(payload, args)) as Task
      const stored = store.tasks.find((item) => item.id === task.id) as Task
      stored.id = `run${runs}-${task.id}`
      return { ...task, id: stored.id }
    },
    get_product_preparation_status: () => ({ status: 'ready', message: '' }),
    download_inspiration_media: ({ suggestedName }) => `/ws/.inspiration/${suggestedName as string}`,
    build_video_frame_strip_png: () => strip,
    generate_video_product_replace_storyboard_script: () => ({ prompt: `  ${script}\n` }),
    save_binary_file: () => null,
    sync_cloud_tasks: () => null,
  })
  options = { product: mug, session: { accessToken: ' token-1 ' }, onTasksCreated: (c) => created.push(c), getPlaceholderFrame: () => frame }
})
afterEach(async () => {
  await hook?.view.unmount()
  hook = undefined
  vi.useRealTimers()
})

async function mount(patch: Partial<Options> = {}) {
  options = { ...options, ...patch }
  hook = await renderHookValue(() => useWorkspaceVideoFlows(options))
  return hook
}

// Moves the fake clock inside React's act, so the busy flags render.
const advance = (ms: number) => act(() => vi.advanceTimersByTimeAsync(ms))

// Starts a flow and lets it run up to its first wait; `ended` gives its end
// (wrapped, so that awaiting the start does not wait for the end).
async function start<T>(run: () => Promise<T>) {
  let outcome!: Promise<{ error: string | undefined }>
  await act(async () => {
    outcome = run().then(
      () => ({ error: undefined }),
      (error: unknown) => ({ error: error instanceof Error ? error.message : String(error) }),
    )
    await vi.advanceTimersByTimeAsync(0)
  })
  return { ended: () => act(() => outcome) }
}

const finish = (task: Task | undefined, patch: Partial<Task>) => store.update(task!.id, patch)

describe('precise replacement flow', () => {
  it('downloads a video address, stages the strip and script, waits for the pre-analysis, then creates the precise task', async () => {
    const onPreciseStarted = vi.fn()
    const h = await mount({ onPreciseStarted })
    const url = 'https://cdn.example/media/clip'
    const flow = await start(() => h.current.runPrecisePipeline({ ...precise, videoPath: url, supplementPrompt: ' calm ' }))
    expect(h.current.preciseBusy).toBe(true)

    const local = '/ws/.inspiration/clip.mp4'
    expect(backend.commands()).toEqual([
      'get_product_preparation_status',
      'get_product_preparation_status',
      'download_inspiration_media',
      'build_video_frame_strip_png',
      'generate_video_product_replace_storyboard_script',
      'save_binary_file',
      'create_task',
      'get_task',
    ])
    expect(backend.payloadsOf('get_product_preparation_status')).toEqual([
      { productType: types.pre, lightweight: false },
      { productType: types.precise, lightweight: false },
    ])
    expect(payloadOf('download_inspiration_media')).toEqual({ url, suggestedName: 'clip.mp4' })
    expect(payloadOf('build_video_frame_strip_png')).toEqual({ sourceVideoPath: local, outputDirRaw: '/ws/mug/' })
    expect(payloadOf('generate_video_product_replace_storyboard_script')).toEqual({
      accessToken: 'token-1',
      referenceVideoPath: local,
      durationSeconds: 8,
      replaceSubjectName: 'bottle',
    })
    const saved = payloadOf('save_binary_file')
    expect(saved.filePath).toBe('/ws/mug/strip_storyboard.txt')
    expect(new TextDecoder().decode(new Uint8Array(saved.bytes as number[]))).toBe(script)

    const [pre] = tasksOf(types.pre)
    expect(payloadOf('create_task')).toMatchObject({ productType: types.pre, accessToken: 'token-1' })
    expect(pre.input).toMatchObject({
      image: strip.compositeAbsolutePath,
      output_dir: '/ws/mug/.tmp',
      custom_base_name: 'uuid-pre',
      __pipeline_source_video_path: url,
      __pipeline_downloaded_video_local_path: local,
      __pipeline_product_output_dir: '/ws/mug/',
      __pipeline_storyboard_script: script,
      __pipeline_storyboard_script_path: '/ws/mug/strip_storyboard.txt',
      reference_images: ['/ws/mug/base.png', '/ws/mug/side.png'],
      supplement_prompt: 'calm',
    })

    // Read again every 5 s until it ends.
    await advance(4999)
    expect(backend.countOf('get_task')).toBe(1)
    await advance(1)
    expect(backend.countOf('get_task')).toBe(2)
    expect(tasksOf(types.precise)).toHaveLength(0)

    finish(pre, { status: 'success', output: { primaryPath: '/ws/mug/.tmp/frames.png' } })
    await advance(5000)
    expect(await flow.ended()).toEqual({ error: undefined })

    const [preciseTask] = tasksOf(types.precise)
    expect(preciseTask.input).toMatchObject({ image: '/ws/mug/.tmp/frames.png', __pipeline_pre_task_id: pre.id })
    expect(created).toEqual([
      {
        rootTaskId: preciseTask.id,
        children: [{ taskId: preciseTask.id, typeLabel: 'Precise video product replace' }],
        placeholderFrame: frame,
      },
    ])
    expect(toast.success).toHaveBeenCalledWith('Video analysis complete. Starting precise product replace.')
    expect(onPreciseStarted).toHaveBeenCalledTimes(1)
    expect(h.current.preciseBusy).toBe(false)
  })

  it.each([
    { dialog: 8, strip: 9.6, sent: 8 },
    { dialog: 0, strip: 9.6, sent: 9.6 },
    { dialog: 0, strip: 1.5, sent: 5 },
    { dialog: 0, strip: 40, sent: 15 },
  ])('asks a script of $sent s for a $dialog s choice and a $strip s strip', async ({ dialog, strip: seconds, sent }) => {
    handlers({
      build_video_frame_strip_png: () => ({ ...strip, durationSec: seconds }),
      generate_video_product_replace_storyboard_script: () => ({ prompt: ' \n ' }),
    })
    const h = await mount()
    const flow = await start(() => h.current.runPrecisePipeline({ ...precise, videoDurationRounded: dialog }))
    expect(await flow.ended()).toEqual({ error: 'Failed to generate storyboard script. Please retry.' })
    expect(payloadOf('generate_video_product_replace_storyboard_script').durationSeconds).toBe(sent)
    expect(backend.countOf('create_task')).toBe(0)
  })

  const preparation = (answers: Record<string, JsonObject>) => (payload: JsonObject) =>
    answers[payload.productType as string] ?? { status: 'ready' }

  it.each([
    { name: 'no token', patch: { session: { accessToken: '  ' } }, error: 'Please sign in before submitting tasks.', last: undefined },
    { name: 'no product', patch: { product: null }, error: 'Invalid product.', last: undefined },
    {
      name: 'pre-analysis not ready, with a message',
      answers: { get_product_preparation_status: preparation({ [types.pre]: { status: 'missing', message: 'Engine is downloading' } }) },
      error: 'Engine is downloading',
      last: 'get_product_preparation_status',
    },
    {
      name: 'pre-analysis not ready',
      answers: { get_product_preparation_status: preparation({ [types.pre]: { status: 'missing' } }) },
      error: 'Video replace pre-analysis product is not ready.',
      last: 'get_product_preparation_status',
    },
    {
      name: 'precise analysis not ready',
      answers: { get_product_preparation_status: preparation({ [types.precise]: { status: 'preparing', message: ' ' } }) },
      error: 'Video replace precise analysis product is not ready.',
      last: 'get_product_preparation_status',
    },
    { name: 'no video', request: { videoPath: '  ' }, error: '请选择视频。', last: 'get_product_preparation_status' },
    {
      name: 'a failed download',
      request: { videoPath: 'https://cdn.example/v.mp4' },
      answers: { download_inspiration_media: () => new Error('HTTP 404') },
      error: 'HTTP 404',
      last: 'download_inspiration_media',
    },
    {
      name: 'a failed strip',
      answers: { build_video_frame_strip_png: () => new Error('ffmpeg failed') },
      error: 'ffmpeg failed',
      last: 'build_video_frame_strip_png',
    },
    { name: 'no subject name', request: { replaceSubjectName: ' ' }, error: '请填写被替换商品主体名称。', last: 'build_video_frame_strip_png' },
    {
      name: 'a failed script file',
      answers: { save_binary_file: () => new Error('disk full') },
      error: 'disk full',
      last: 'save_binary_file',
    },
  ])('ends at $name with its text', async ({ patch, request, answers, error, last }) => {
    if (answers) handlers(answers)
    const h = await mount(patch)
    const flow = await start(() => h.current.runPrecisePipeline({ ...precise, ...request }))
    expect(await flow.ended()).toEqual({ error })
    expect(backend.commands().at(-1)).toBe(last)
    expect(created).toEqual([])
    expect(h.current.preciseBusy).toBe(false)
  })

  it.each([
    { end: { status: 'failed', error: ' quota exceeded ' }, error: 'quota exceeded' },
    { end: { status: 'canceled', error: null }, error: 'Task canceled.' },
    { end: { status: 'partial_success', error: '' }, error: 'Video pre-analysis did not complete.' },
  ])('reports a pre-analysis ending $end.status', async ({ end, error }) => {
    const h = await mount()
    const flow = await start(() => h.current.runPrecisePipeline(precise))
    finish(tasksOf(types.pre)[0], end)
    await advance(5000)
    expect(await flow.ended()).toEqual({ error })
    expect(tasksOf(types.precise)).toHaveLength(0)
    expect(created).toEqual([])
  })
})

describe('viral replica flow', () => {
  it('waits for the storyboard every 2 s, then creates the video task', async () => {
    const onViralStarted = vi.fn()
    const h = await mount({ onViralStarted })
    const flow = await start(() => h.current.startViralFlow(viral))
    expect(h.current.viralBusy).toBe(true)
    expect(backend.payloadsOf('get_product_preparation_status')).toEqual([
      { productType: types.storyboard, lightweight: false },
      { productType: types.video, lightweight: false },
    ])
    const [storyboard] = tasksOf(types.storyboard)
    expect(storyboard.input).toEqual({
      image: viral.effectiveBaseImagePath,
      model_key: 'sb-m',
      storyboard_script_prompt: 'merged script',
      ratio: '9:16',
      output_dir: '/ws/mug/.tmp',
      custom_base_name: 'uuid-sb',
      extra_product_images: ['/ws/mug/side.png'],
      reference_image: '/chars/anna.png',
    })
    expect(backend.commands().slice(-3)).toEqual(['create_task', 'sync_cloud_tasks', 'get_task'])

    await advance(1999)
    expect(backend.countOf('get_task')).toBe(1)
    await advance(1)
    expect(backend.countOf('sync_cloud_tasks')).toBe(2)
    expect(backend.countOf('get_task')).toBe(2)

    finish(storyboard, { status: 'success', output: { savedPaths: ['', '/ws/mug/.tmp/board.png'] } })
    await advance(2000)
    expect(await flow.ended()).toEqual({ error: undefined })

    const [video] = tasksOf(types.video)
    expect(video.input).toEqual({
      image: '/ws/mug/.tmp/board.png',
      model_key: 'video-m',
      resolution: '720p',
      ratio: '9:16',
      duration: 10,
      narration_enabled: 'true',
      video_storyboard_script: 'merged script',
      custom_base_name: 'Viral video replica',
      output_dir: '/ws/mug/',
    })
    expect(created).toEqual([
      { rootTaskId: video.id, children: [{ taskId: video.id, typeLabel: 'Viral video replica' }], placeholderFrame: frame },
    ])
    expect(toast.success).toHaveBeenCalledWith('Storyboard complete. Viral video replica task created.')
    expect(onViralStarted).toHaveBeenCalledTimes(1)
    expect(h.current.viralBusy).toBe(false)
  })

  it('names the video task with the label of the current language', async () => {
    await i18n.changeLanguage('zh-CN')
    try {
      const h = await mount()
      const flow = await start(() => h.current.startViralFlow(viral))
      finish(tasksOf(types.storyboard)[0], { status: 'success', output: { primaryPath: '/ws/mug/.tmp/board.png' } })
      await advance(2000)
      expect(await flow.ended()).toEqual({ error: undefined })
      const [video] = tasksOf(types.video)
      expect((video.input as JsonObject).custom_base_name).toBe('爆款视频复刻')
      expect(created[0].children).toEqual([{ taskId: video.id, typeLabel: '爆款视频复刻' }])
      expect(toast.success).toHaveBeenCalledWith('分镜已完成，已创建爆款视频复刻任务。')
    } finally {
      await i18n.changeLanguage('en')
    }
  })

  it.each([
    { name: 'storyboard product not ready', notReady: types.storyboard, error: 'Video script storyboard product is not ready.' },
    { name: 'video product not ready', notReady: types.video, error: 'Storyboard-to-video product is not ready.' },
    { name: 'canceled without an error', end: { status: 'canceled' }, error: 'Task canceled.' },
    { name: 'failed with an error', end: { status: 'failed', error: 'model busy' }, error: 'model busy' },
    { name: 'failed without an error', end: { status: 'failed', error: '  ' }, error: 'Storyboard generation did not complete.' },
    { name: 'a success without a file', end: { status: 'success', output: {} }, error: 'Storyboard output file not found.' },
    { name: 'a failed sync', syncFails: true, error: 'sync failed' },
  ])('ends at $name with its text', async ({ notReady, end, syncFails, error }) => {
    if (notReady) handlers({ get_product_preparation_status: (p) => ({ status: p.productType === notReady ? 'missing' : 'ready' }) })
    const h = await mount()
    const flow = await start(() => h.current.startViralFlow(viral))
    if (end) finish(tasksOf(types.storyboard)[0], end)
    if (syncFails) handlers({ sync_cloud_tasks: () => new Error('sync failed') })
    await advance(2000)
    expect(await flow.ended()).toEqual({ error })
    expect(tasksOf(types.storyboard)).toHaveLength(notReady ? 0 : 1)
    expect(tasksOf(types.video)).toHaveLength(0)
    expect(created).toEqual([])
    expect(h.current.viralBusy).toBe(false)
  })
})

describe('a flow ending after the page switched product', () => {
  it.each([
    { flow: 'precise', run: (f: Flows) => f.runPrecisePipeline(precise), first: types.pre, wait: 5000, last: types.precise },
    { flow: 'viral', run: (f: Flows) => f.startViralFlow(viral), first: types.storyboard, wait: 2000, last: types.video },
  ])('creates the $flow task for the first product but places nothing', async ({ run, first, wait, last }) => {
    const onPreciseStarted = vi.fn()
    const onViralStarted = vi.fn()
    const h = await mount({ onPreciseStarted, onViralStarted })
    const flow = await start(() => run(h.current))
    options = { ...options, product: lamp }
    await h.rerender()
    finish(tasksOf(first)[0], { status: 'success', output: { primaryPath: '/ws/mug/.tmp/out.png' } })
    await advance(wait)
    expect(await flow.ended()).toEqual({ error: undefined })
    const [final] = tasksOf(last)
    expect((final.input as JsonObject).output_dir).toBe(mug.productDirPath)
    expect(restoredFlowTasks(store.tasks, mug.productDirPath, t).map((item) => item.childTaskId)).toEqual([final.id])
    expect(created).toEqual([])
    expect(onPreciseStarted).not.toHaveBeenCalled()
    expect(onViralStarted).not.toHaveBeenCalled()
  })
})
