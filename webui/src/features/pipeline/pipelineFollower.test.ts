import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { featureProductTypes } from '../../shared/features/vocabulary'
import { t } from '../../shared/i18n/instance'
import type { Task } from '../../shared/ipc/types'
import { backend } from '../../test/fakeIpc'
import { fakeTaskStore, type FakeTaskStoreOptions } from '../../test/fakeTaskStore'
import { preTask } from '../../test/pipelineFixtures'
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

  it('ends the wait on a failed sync and tries again on the next run', async () => {
    const { follower, store, createdInputs } = setup([preTask('task-pre', { status: 'queued' })])
    store.failNext('list_tasks_page', 'database mutex poisoned')
    await expect(follower.followPrecisePipelines({ accessToken: token })).rejects.toBe('database mutex poisoned')

    store.failNext('sync_cloud_tasks', 'ignored by the listing')
    store.failNext('sync_cloud_tasks', 'ends the wait')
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

// A store of finished pipeline tasks of two folders, with and without their
// precise task, among other tasks; some of those mention pipelines too.
function generatedStore(seed: number): Task[] {
  let state = seed
  const next = (range: number) => {
    state = (state * 1103515245 + 12345) % 2147483648
    return state % range
  }
  const statuses = ['success', 'success', 'failed', 'partial_success', 'canceled']
  const folders = ['/ws/products/mug', '/ws/products/cup']
  const tasks: Task[] = []
  for (let index = 0; index < 120; index++) {
    const id = `t${seed}-${index}`
    const kind = next(5)
    if (kind < 2) {
      tasks.push({ id, productType: 'cloud.image_translate', status: statuses[next(5)], filePath: `/ws/pipeline-${index}.png`, input: {} })
    } else if (kind === 2) {
      tasks.push({ id, productType: 'cloud.product_set_image', status: 'success', productName: 'Plain', input: { prompt: 'x' } })
    } else {
      const output = next(6) === 0 ? { savedPaths: [] } : undefined
      tasks.push(preTask(id, { status: statuses[next(5)], handOver: { productOutputDir: folders[next(2)] }, output }))
      if (next(3) === 0) {
        tasks.push({ id: `${id}-p`, productType: preciseAnalysisProductType, status: 'queued', input: { __pipeline_pre_task_id: id } })
      }
    }
  }
  return tasks
}

describe('searching for the pipeline tasks', () => {
  async function pass(tasks: Task[], options: FakeTaskStoreOptions, productDir?: string) {
    const { follower, store, notifyError, createdInputs } = setup(tasks, options)
    const onCreated = vi.fn()
    await follower.followPrecisePipelines({ accessToken: token, productDir, onCreated })
    return { created: createdInputs(), onCreated: onCreated.mock.calls, notified: notifyError.mock.calls, answered: store.listedRows() }
  }

  it.each([
    [1, undefined],
    [2, undefined],
    [3, '/ws/products/mug'],
    [4, '/ws/products/mug'],
  ])('acts on store %i (folder %s) as a pass over the whole list does', async (seed, productDir) => {
    const tasks = generatedStore(seed)
    const whole = await pass(tasks, { ignoreSearch: true }, productDir)
    const searched = await pass(tasks, {}, productDir)
    expect(whole.created.length).toBeGreaterThan(0)
    expect(searched).toEqual({ ...whole, answered: searched.answered })
    expect(searched.answered).toBeLessThan(whole.answered)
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
