import { describe, expect, it } from 'vitest'
import { featureProductTypes } from '../../shared/features/vocabulary'
import { handOver, preTask } from '../../test/pipelineFixtures'
import {
  belongsToProductFolder,
  buildPipelineInputKeys,
  isPipelinePreTask,
  pickPreciseReferenceImages,
  readPipelineContext,
  type PipelineContext,
} from './pipelineInput'

describe('buildPipelineInputKeys', () => {
  it('marks the task and hands over every value, keeping the first four detail images', () => {
    const keys = buildPipelineInputKeys({
      ...handOver,
      downloadedVideoLocalPath: '  /cache/dl.mp4 ',
      detailImagePaths: ['/a.png', '/b.png', '/c.png', '/d.png', '/e.png'],
    })
    expect(keys).toEqual({
      __video_precise_pipeline: true,
      __pipeline_source_video_path: '/videos/source.mp4',
      __pipeline_downloaded_video_local_path: '/cache/dl.mp4',
      __pipeline_product_output_dir: '/ws/products/mug',
      __pipeline_storyboard_script: 'Shot 1: the mug on a table',
      __pipeline_storyboard_script_path: '/ws/products/mug/script.txt',
      __pipeline_precise_model_key: 'precise-v2',
      __pipeline_precise_resolution: '720p',
      __pipeline_precise_ratio: '16:9',
      __pipeline_duration: 8,
      __pipeline_detail_image_paths: ['/a.png', '/b.png', '/c.png', '/d.png'],
    })
  })

  it.each([[''], ['   '], [null], [undefined]])('leaves out a blank downloaded path (%j)', (downloaded) => {
    expect(buildPipelineInputKeys({ ...handOver, downloadedVideoLocalPath: downloaded })).not.toHaveProperty(
      '__pipeline_downloaded_video_local_path',
    )
  })
})

describe('readPipelineContext', () => {
  it.each([
    ['__pipeline_source_video_path'],
    ['__pipeline_product_output_dir'],
    ['__pipeline_storyboard_script'],
    ['__pipeline_storyboard_script_path'],
    ['reference_image'],
    ['__pipeline_precise_model_key'],
    ['__composite_staging_path'],
    ['replace_subject_name'],
  ])('has no context without %s', (key) => {
    expect(readPipelineContext(preTask('t1', { input: { [key]: '  ' } }))).toBeNull()
    const input = { ...preTask('t1').input }
    delete input[key]
    expect(readPipelineContext({ ...preTask('t1'), input })).toBeNull()
  })

  it('needs the pipeline mark to be exactly true', () => {
    expect(readPipelineContext(preTask('t1', { input: { __video_precise_pipeline: 'true' } }))).toBeNull()
  })

  it('trims texts, keeps the non-empty list entries and defaults the optional values', () => {
    const context = readPipelineContext(
      preTask('t1', {
        input: {
          __pipeline_source_video_path: '  /videos/source.mp4 ',
          reference_images: [' /r1.png ', '', 7, null, '/r2.png'],
          __pipeline_detail_image_paths: 'not a list',
          __pipeline_precise_resolution: undefined,
          __pipeline_duration: Number.NaN,
        },
      }),
    )
    expect(context).toMatchObject({
      sourceVideoPath: '/videos/source.mp4',
      referenceImages: ['/r1.png', '/r2.png'],
      detailImagePaths: [],
      preciseResolution: '',
      durationSec: 0,
      supplementPrompt: '',
      downloadedVideoLocalPath: '',
    })
  })
})

describe('pickPreciseReferenceImages', () => {
  const context = (detailImagePaths: string[], referenceImages: string[]) =>
    ({ referenceImage: '/main.png', detailImagePaths, referenceImages }) as PipelineContext

  it.each([
    {
      name: 'detail images without remote ones',
      details: ['/a.png', 'HTTPS://cdn.test/b.png', '/c.png'],
      references: ['/r.png'],
      extras: ['/a.png', '/c.png'],
    },
    {
      name: 'other reference images when there are no details',
      details: [],
      references: ['/main.png', 'http://cdn.test/x.png', '/r1.png'],
      extras: ['/r1.png'],
    },
    {
      name: 'at most four extras',
      details: ['/1.png', '/2.png', '/3.png', '/4.png', '/5.png'],
      references: [],
      extras: ['/1.png', '/2.png', '/3.png', '/4.png'],
    },
  ])('takes $name', ({ details, references, extras }) => {
    expect(pickPreciseReferenceImages(context(details, references))).toEqual({
      mainReference: '/main.png',
      extraImages: extras,
      referenceImages: ['/main.png', ...extras],
    })
  })
})

describe('pipeline task predicates', () => {
  it('recognises only marked pre-analysis tasks', () => {
    expect(isPipelinePreTask(preTask('t1'))).toBe(true)
    expect(isPipelinePreTask({ ...preTask('t1'), productType: featureProductTypes.videoProductReplace })).toBe(false)
    expect(isPipelinePreTask(preTask('t1', { input: { __video_precise_pipeline: false } }))).toBe(false)
  })

  it.each([
    ['/ws/products/mug', true],
    ['/ws/products/mug/', true],
    [' \\ws\\products\\mug\\ ', true],
    ['/ws/products/cup', false],
  ])('matches the product folder %j: %s', (folder, expected) => {
    const task = preTask('t1', { input: { output_dir: '/elsewhere' } })
    expect(belongsToProductFolder(task, readPipelineContext(task)!, folder)).toBe(expected)
  })

  it('matches a product folder through the staging output folder', () => {
    const task = preTask('t1', { handOver: { productOutputDir: '/other' }, input: { output_dir: 'C:\\ws\\mug\\.tmp\\' } })
    expect(belongsToProductFolder(task, readPipelineContext(task)!, 'C:/ws/mug')).toBe(true)
    expect(belongsToProductFolder(task, readPipelineContext(task)!, 'C:/ws')).toBe(false)
  })
})
