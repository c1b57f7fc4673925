import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { featureProductTypes } from '../../shared/features/vocabulary'
import { t } from '../../shared/i18n/instance'
import type { Task } from '../../shared/ipc/types'
import { backend } from '../../test/fakeIpc'
import { fakeTaskStore, type FakeTaskStoreOptions } from '../../test/fakeTaskStore'
import { preTask } from '../../test/pipelineFixtures'
import { taskPrimaryOutputPath } from '../../shared/tasks/taskRecords'
import { preciseAnalysisProductType } from './pipelineInput'
import {
  createPipelineFollower,
  missingHandOverError,
  missingPreOutputError,
  stillCreatingError,
  type FollowOptions,
} from './pipelineFollower'

const token = 'token-1'

function setup(tasks: Task[], options?: FakeTaskStoreOptions) {
  const store = fakeTaskStore(tasks, options)
  const notifyError = vi.fn<(message: string, id: string) => void>()
  const follower = createPipelineFollower({ ipc: store.client, translate: (key, params) => t(key, params), notifyError })
  const createdInputs = () => backend.payloadsOf('create_task')
  return { store, follower, notifyError, createdInputs }
}

beforeEach(() => {
  vi.useFakeTimers()
})
afterEach(() => {
  vi.useRealTimers()
})

describe('followPrecisePipelines', () => {
  it('creates the precise task from the hand-over keys of a succeeded pre-analysis task', async () => {
    const pre = preTask('task-pre', {
      handOver: {
        downloadedVideoLocalPath: '/cache/source.mp4',
        preciseRatio: '  ',
        detailImagePaths: ['/ws/a.png', 'https://cdn.test/b.png', '/ws/c.png'],
      },
      input: { strip_cell_width: 320, strip_cell_height: 180, strip_grid_cols: 'four', supplement_prompt: ' warm light ' },
    })
    const { follower, createdInputs } = setup([pre])
    const onCreated = vi.fn()

    await follower.followPrecisePipelines({ accessToken: ` ${token} `, onCreated })

    expect(createdInputs()).toEqual([
      {
        productType: preciseAnalysisProductType,
        accessToken: token,
        input: {
          image: '/ws/products/mug/.tmp/task-pre-frames.png',
          __composite_staging_path: '/ws/products/mug/.tmp/strip.png',
          __pipeline_pre_task_id: 'task-pre',
          reference_image: '/ws/products/mug/base.png',
          reference_images: ['/ws/products/mug/base.png', '/ws/a.png', '/ws/c.png'],
          model_key: 'precise-v2',
          output_dir: '/ws/products/mug',
          custom_base_name: 'Precise video product replace',
          duration: 8,
          generate_audio: false,
          replace_subject_name: 'mug',
          ratio: '9:16',
          video_storyboard_script: 'Shot 1: the mug on a table',
          video_storyboard_script_path: '/ws/products/mug/script.txt',
          strip_cell_width: 320,
          strip_cell_height: 180,
          source_reference_video_path: '/cache/source.mp4',
          extra_product_images: ['/ws/a.png', '/ws/c.png'],
          extra_product_image_urls: ['https://cdn.test/b.png'],
          resolution: '720p',
          supplement_prompt: 'warm light',
        },
      },
    ])
    expect(onCreated).toHaveBeenCalledWith({
      preciseTaskId: 'task-precise-1',
      preTaskId: 'task-pre',
      productOutputDir: '/ws/products/mug',
    })
  })

  it('uses a remote primary asset as the image and leaves a remote source video out', async () => {
    const pre = preTask('task-pre', {
      handOver: { sourceVideoPath: 'https://cdn.test/v.mp4' },
      output: { primaryAsset: { url: 'https://cdn.test/frames.png' } },
    })
    const { follower, createdInputs } = setup([pre])
    await follower.followPrecisePipelines({ accessToken: token })
    const input = createdInputs()[0]?.input as Record<string, unknown>
    expect(input.image).toBe('https://cdn.test/frames.png')
    expect(input).not.toHaveProperty('source_reference_video_path')
  })

  it('ignores tasks that are not pipeline tasks or cannot continue', async () => {
    const { follower, createdInputs } = setup([
      { ...preTask('other-product'), productType: featureProductTypes.videoProductReplace },
      preTask('unmarked', { input: { __video_precise_pipeline: 'yes' } }),
      preTask('no-staging', { input: { __composite_staging_path: '' } }),
      preTask('ended-failed', { status: 'failed' }),
      preTask('partial', { status: 'partial_success' }),
      preTask('no-output', { output: { assets: [{ url: 'https://cdn.test/only-remote.png' }] } }),
      preTask('has-precise'),
      { id: 'p0', productType: preciseAnalysisProductType, status: 'running', input: { __pipeline_pre_task_id: 'has-precise' } },
    ])
    await follower.followPrecisePipelines({ accessToken: token })
    expect(createdInputs()).toEqual([])
    expect(backend.countOf('get_task')).toBe(0)
  })

  it('does nothing without a token', async () => {
    const { follower } = setup([preTask('task-pre')])
    await follower.followPrecisePipelines({ accessToken: '   ' })
    expect(backend.calls).toEqual([])
  })

  it('follows an unfinished task every 5 s and creates exactly once across overlapping runs', async () => {
    const { follower, store, createdInputs } = setup([preTask('task-pre', { status: 'running' })])
    const busy = vi.fn()
    const appRun = (options: Partial<FollowOptions> = {}) => follower.followPrecisePipelines({ accessToken: token, ...options })

    const first = appRun({ onBusyChange: busy })
    await vi.advanceTimersByTimeAsync(0)
    expect(busy).toHaveBeenCalledWith(true, 'task-pre')
    expect(backend.countOf('get_task')).toBe(1)

    await vi.advanceTimersByTimeAsync(12000)
    expect(backend.countOf('get_task')).toBe(3)
    // A later run and the workspace page skip the task while the first run waits for it.
    await appRun()
    await follower.followPrecisePipelines({ accessToken: token, productDir: '/ws/products/mug' })
    expect(backend.countOf('get_task')).toBe(3)

    store.update('task-pre', { status: 'success' })
    await vi.advanceTimersByTimeAsync(5000)
    await first
    expect(busy).toHaveBeenLastCalledWith(false, 'task-pre')
    await appRun()
    await follower.followPrecisePipelines({ accessToken: token, productDir: '/ws/products/mug' })
    expect(createdInputs()).toHaveLength(1)
  })

  it('creates one task when the page asks directly while the follower is creating', async () => {
    const { follower, store, createdInputs } = setup([preTask('task-pre')])
    const release = store.holdCreation()
    const run = follower.followPrecisePipelines({ accessToken: token })
    await vi.advanceTimersByTimeAsync(0)
    const direct = follower.createPreciseAnalysisTask(preTask('task-pre'), token)
    await vi.advanceTimersByTimeAsync(1000)
    release()
    await vi.advanceTimersByTimeAsync(500)
    await run
    await expect(direct).resolves.toMatchObject({ preciseTaskId: 'task-precise-1', preTaskId: 'task-pre' })
    expect(createdInputs()).toHaveLength(1)
  })

  it('ends the wait on a failed read and tries again on the next run', async () => {
    const { follower, store, createdInputs } = setup([preTask('task-pre', { status: 'queued' })])
    store.failNext('list_tasks_page', 'database mutex poisoned')
    await expect(follower.followPrecisePipelines({ accessToken: token })).rejects.toBe('database mutex poisoned')

    store.failNext('get_task', 'database mutex poisoned')
    const busy = vi.fn()
    await follower.followPrecisePipelines({ accessToken: token, onBusyChange: busy })
    expect(busy.mock.calls).toEqual([
      [true, 'task-pre'],
      [false, 'task-pre'],
    ])

    store.update('task-pre', { status: 'success' })
    await follower.followPrecisePipelines({ accessToken: token })
    expect(createdInputs()).toHaveLength(1)
  })

  it('releases the claim when creation fails, tells the user and retries on a later run', async () => {
    const { follower, store, notifyError, createdInputs } = setup([preTask('task-pre')])
    store.failNext('create_task', 'points balance too low')
    const onCreated = vi.fn()

    await follower.followPrecisePipelines({ accessToken: token, onCreated })
    expect(notifyError).toHaveBeenCalledExactlyOnceWith(
      'Could not create the precise analysis task: points balance too low. It will be tried again shortly.',
      'precise-pipeline-task-pre',
    )
    expect(onCreated).not.toHaveBeenCalled()

    await follower.followPrecisePipelines({ accessToken: token, onCreated })
    expect(createdInputs()).toHaveLength(2)
    expect(onCreated).toHaveBeenCalledWith(expect.objectContaining({ preciseTaskId: 'task-precise-1' }))
    await follower.followPrecisePipelines({ accessToken: token, onCreated })
    expect(createdInputs()).toHaveLength(2)
    expect(notifyError).toHaveBeenCalledTimes(1)
  })
})

const minute = 60000

// A deterministic sequence for one store.
function numbers(seed: number) {
  let state = seed
  return (range: number) => {
    state = (state * 1103515245 + 12345) % 2147483648
    return state % range
  }
}

const terminalStatuses = ['success', 'success', 'failed', 'partial_success', 'canceled']

const preciseTaskOf = (preTaskId: string, id: string, createdAt: number): Task => ({
  id,
  productType: preciseAnalysisProductType,
  status: 'queued',
  input: { __pipeline_pre_task_id: preTaskId },
  createdAt,
})
const folders = ['/ws/products/mug', '/ws/products/cup']

// Finished tasks created a third of a minute apart after `from`: pipeline
// tasks of two folders, with and without their precise task, among other
// tasks, some of which mention pipelines too.
function finishedTasks(next: (range: number) => number, prefix: string, count: number, from: number): Task[] {
  const tasks: Task[] = []
  for (let index = 0; index < count; index++) {
    const id = `${prefix}-${index}`
    const createdAt = from + (index + 1) * (minute / 3)
    const kind = next(5)
    if (kind < 2) {
      const filePath = `/ws/pipeline-${index}.png`
      tasks.push({ id, productType: 'cloud.image_translate', status: terminalStatuses[next(5)], filePath, createdAt })
    } else if (kind === 2) {
      const input = { prompt: 'x' }
      tasks.push({ id, productType: 'cloud.product_set_image', status: 'success', productName: 'Plain', input, createdAt })
    } else {
      const output = next(6) === 0 ? { savedPaths: [] } : undefined
      const handOver = { productOutputDir: folders[next(2)] }
      tasks.push({ ...preTask(id, { status: terminalStatuses[next(5)], handOver, output }), createdAt })
      if (next(3) === 0) tasks.push(preciseTaskOf(id, `${id}-p`, createdAt + 1))
    }
  }
  return tasks
}

// Between two passes: new tasks, a retry that went straight to success, a
// precise task made elsewhere (another window), and one refused creation.
function changeStore(store: ReturnType<typeof fakeTaskStore>, next: (range: number) => number, round: number) {
  const latest = Math.max(...store.tasks.map((task) => task.createdAt ?? 0))
  const unfollowed = store.tasks.filter(
    (task) =>
      task.productType === featureProductTypes.videoProductReplacePreAnalysis &&
      taskPrimaryOutputPath(task) &&
      !store.tasks.some((other) => other.input?.__pipeline_pre_task_id === task.id),
  )
  const retried = unfollowed.find((task) => task.status === 'failed' || task.status === 'canceled')
  if (retried) store.update(retried.id, { status: 'success' })
  const elsewhere = unfollowed.find((task) => task.status === 'success' && task !== retried)
  if (elsewhere) store.tasks.push(preciseTaskOf(elsewhere.id, `elsewhere-${round}`, latest + 1))
  store.tasks.push(...finishedTasks(next, `r${round}`, 6, latest + 1))
  store.failNext('create_task', 'points balance too low')
}

describe('finding the pipeline tasks', () => {
  // The follower's actions over passes with the store changing between them,
  // and the task rows each pass read.
  async function passes(seed: number, folderOfPass: (string | undefined)[], options: FakeTaskStoreOptions) {
    const next = numbers(seed)
    const { follower, store, notifyError, createdInputs } = setup(finishedTasks(next, `t${seed}`, 120, 0), options)
    const onCreated = vi.fn()
    const onBusyChange = vi.fn()
    const rows: number[] = []
    for (const [round, productDir] of folderOfPass.entries()) {
      if (round > 0) changeStore(store, next, round)
      const before = store.answeredRows()
      await follower.followPrecisePipelines({ accessToken: token, productDir, onCreated, onBusyChange })
      rows.push(store.answeredRows() - before)
    }
    const actions = {
      created: createdInputs(),
      onCreated: onCreated.mock.calls,
      busy: onBusyChange.mock.calls,
      notified: notifyError.mock.calls,
    }
    return { actions, rows }
  }

  it.each([
    [1, [undefined, undefined, undefined, undefined]],
    [2, [undefined, '/ws/products/mug', undefined, '/ws/products/cup']],
    [3, ['/ws/products/mug', '/ws/products/mug', undefined, undefined]],
    [4, ['/ws/products/cup', undefined, '/ws/products/mug', undefined]],
  ])('acts on store %i as passes over the whole list do, then reads only new and waiting tasks', async (seed, folderOfPass) => {
    const whole = await passes(seed, folderOfPass, { wholeList: true })
    const found = await passes(seed, folderOfPass, {})
    expect(whole.actions.created.length).toBeGreaterThan(folderOfPass.length)
    expect(whole.actions.notified.length).toBeGreaterThan(0)
    expect(found.actions).toEqual(whole.actions)
    expect(found.rows[0]).toBeLessThan(whole.rows[0])
    for (const [pass, rows] of found.rows.entries()) {
      if (pass > 0) expect(rows).toBeLessThan(whole.rows[pass] / 3)
    }
  })

  it('searches the tasks created since a minute before the newest one the previous pass saw', async () => {
    const { follower, store } = setup([{ ...preTask('t1', { status: 'failed' }), createdAt: 50 * minute }])
    await follower.followPrecisePipelines({ accessToken: token })
    store.tasks.push({ id: 'n1', productType: 'cloud.image_translate', status: 'success', createdAt: 70 * minute })
    await follower.followPrecisePipelines({ accessToken: token })
    await follower.followPrecisePipelines({ accessToken: token })
    expect(backend.payloadsOf('list_tasks_page').map((payload) => payload.createdFromMs)).toEqual([
      undefined,
      49 * minute,
      69 * minute,
    ])
    // Once older than the search, the failed task is read on its own: a retry may have made it succeed.
    expect(backend.payloadsOf('get_task')).toEqual([{ taskId: 't1' }])
  })
})

describe('createPreciseAnalysisTask', () => {
  it.each([
    { name: 'no hand-over keys', task: preTask('t1', { input: { __pipeline_storyboard_script: '' } }), error: missingHandOverError },
    { name: 'no usable output', task: preTask('t1', { output: { savedPaths: ['', '  '] } }), error: missingPreOutputError },
  ])('fails with the fixed text for $name', async ({ task, error }) => {
    const { follower, createdInputs } = setup([task])
    await expect(follower.createPreciseAnalysisTask(task, token)).rejects.toThrow(error)
    expect(createdInputs()).toEqual([])
  })

  it('gives up waiting for a precise task claimed elsewhere after 40 listings', async () => {
    const { follower, store } = setup([preTask('t1')])
    const release = store.holdCreation()
    const first = follower.createPreciseAnalysisTask(preTask('t1'), token)
    await vi.advanceTimersByTimeAsync(0)
    const listingsBefore = backend.countOf('list_tasks_page')
    const second = follower.createPreciseAnalysisTask(preTask('t1'), token)
    const outcome = expect(second).rejects.toThrow(stillCreatingError)
    await vi.advanceTimersByTimeAsync(40 * 500)
    await outcome
    expect(backend.countOf('list_tasks_page') - listingsBefore).toBe(40)
    release()
    await first
  })

  it('returns the precise task that already exists instead of creating another', async () => {
    const existing: Task = {
      id: 'p9',
      productType: preciseAnalysisProductType,
      status: 'success',
      input: { __pipeline_pre_task_id: 't1' },
    }
    const { follower, createdInputs } = setup([preTask('t1'), existing])
    await expect(follower.createPreciseAnalysisTask(preTask('t1'), token)).resolves.toEqual({
      preciseTaskId: 'p9',
      preTaskId: 't1',
      productOutputDir: '/ws/products/mug',
    })
    expect(createdInputs()).toEqual([])
  })
})
