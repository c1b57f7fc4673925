import { describe, expect, it } from 'vitest'
import { preciseRequest, viralRequest } from '../../../test/videoFlowFixtures'
import { preAnalysisInput, storyboardInput, storyboardSeconds, storyboardToVideoInput, unfinishedMessage } from './videoFlowSteps'

const precise = { ...preciseRequest, detailPaths: [] }
const strip = { compositeAbsolutePath: '/p/strip.png', durationSec: 8.2, cellWidth: 320, cellHeight: 568, gridCols: 3 }
const sources = { strip, stagingDir: '/p/.tmp', productDir: '/p', localVideo: '/v/clip.mp4', script: 'S', scriptPath: '/p/strip_storyboard.txt' }

const viral = viralRequest

describe('preAnalysisInput', () => {
  it('keeps the base picture and the first four other local pictures of six references', () => {
    const details = ['/d/1.png', '/d/2.png', '/d/3.png', '/d/4.png', '/d/5.png', '/d/6.png']
    const input = preAnalysisInput({ ...precise, detailPaths: details }, sources)
    expect(input.reference_images).toEqual(['/ws/mug/base.png', ...details.slice(0, 4)])
    expect(input.reference_image).toBe('/ws/mug/base.png')
    expect(input.__pipeline_detail_image_paths).toEqual(details.slice(0, 4))
    expect(input).not.toHaveProperty('reference_image_urls')
  })

  it('puts remote references in the room the local ones leave', () => {
    const details = ['https://x/1.png', '/d/1.png', '/ws/mug/base.png', 'https://x/2.png', '/d/2.png', '/d/3.png', '/d/4.png']
    const input = preAnalysisInput({ ...precise, detailPaths: details }, sources)
    expect(input.reference_images).toEqual(['/ws/mug/base.png', '/d/1.png', '/d/2.png', '/d/3.png', '/d/4.png'])
    expect(input).not.toHaveProperty('reference_image_urls')
    const fewer = preAnalysisInput({ ...precise, detailPaths: details.slice(0, 4) }, sources)
    expect(fewer.reference_images).toEqual(['/ws/mug/base.png', '/d/1.png'])
    expect(fewer.reference_image_urls).toEqual(['https://x/1.png', 'https://x/2.png'])
  })

  it.each([
    { name: 'a local video', videoPath: '/v/clip.mp4', downloaded: undefined },
    { name: 'a video address', videoPath: 'https://cdn.example/a/clip.mp4', downloaded: '/cache/clip.mp4' },
  ])('records the strip, the script and the choices for $name', ({ videoPath, downloaded }) => {
    const localVideo = downloaded ?? videoPath
    const input = preAnalysisInput({ ...precise, videoPath, supplementPrompt: '  slow pace ' }, { ...sources, localVideo })
    expect(input).toMatchObject({
      image: strip.compositeAbsolutePath,
      __composite_staging_path: strip.compositeAbsolutePath,
      __keep_composite_staging: true,
      strip_cell_width: strip.cellWidth,
      strip_cell_height: strip.cellHeight,
      strip_grid_cols: strip.gridCols,
      replace_subject_name: precise.replaceSubjectName,
      model_key: precise.preModelKey,
      image_ratio: '1:1',
      output_dir: sources.stagingDir,
      custom_base_name: precise.preCustomBaseNameUuid,
      __video_precise_pipeline: true,
      __pipeline_source_video_path: videoPath,
      __pipeline_product_output_dir: sources.productDir,
      __pipeline_storyboard_script: sources.script,
      __pipeline_storyboard_script_path: sources.scriptPath,
      __pipeline_precise_model_key: precise.preciseModelKey,
      __pipeline_precise_resolution: precise.preciseResolution,
      __pipeline_precise_ratio: precise.preciseRatio,
      __pipeline_duration: precise.videoDurationRounded,
      supplement_prompt: 'slow pace',
    })
    expect(input.__pipeline_downloaded_video_local_path).toBe(downloaded)
    expect(preAnalysisInput({ ...precise, supplementPrompt: '  ' }, sources)).not.toHaveProperty('supplement_prompt')
  })

  it('passes the base name through the file-name rule', () => {
    expect(preAnalysisInput({ ...precise, preCustomBaseNameUuid: 'a/b:c' }, sources).custom_base_name).toBe('a_b_c')
  })
})

describe('storyboardSeconds', () => {
  it.each([
    [8, 9.6, 8],
    [0, 9.6, 9.6],
    [0, 1.5, 1.5],
  ])('dialog %s s with a %s s strip asks for %s s', (rounded, stripSeconds, expected) => {
    expect(storyboardSeconds({ ...precise, videoDurationRounded: rounded }, { ...strip, durationSec: stripSeconds })).toBe(expected)
  })
})

describe('viral inputs', () => {
  it('builds the storyboard input with extra pictures and the character', () => {
    const request = {
      ...viral,
      detailPaths: [' /d/1.png ', 'https://x/2.png', '', '/d/3.png', '/d/4.png'],
      characterReferencePath: ' /c/face.png ',
    }
    expect(storyboardInput(request, '/p/.tmp')).toEqual({
      image: viral.effectiveBaseImagePath,
      model_key: viral.storyboardModelKey,
      storyboard_script_prompt: viral.mergedStoryboardScriptPrompt,
      ratio: viral.ratio,
      output_dir: '/p/.tmp',
      custom_base_name: viral.uuidBaseName,
      extra_product_images: ['/d/1.png', '/d/3.png'],
      extra_product_image_urls: ['https://x/2.png'],
      reference_image: '/c/face.png',
    })
    const plain = storyboardInput({ ...viral, detailPaths: [], characterReferencePath: '  ' }, '/p/.tmp')
    for (const key of ['extra_product_images', 'extra_product_image_urls', 'reference_image']) expect(plain).not.toHaveProperty(key)
  })

  it('builds the video input with narration as text and the label as the base name', () => {
    expect(storyboardToVideoInput(viral, '/p/.tmp/sb.png', '/p', 'Réplica: viral')).toEqual({
      image: '/p/.tmp/sb.png',
      model_key: viral.videoModelKey,
      resolution: viral.resolution,
      ratio: viral.ratio,
      duration: viral.durationSeconds,
      narration_enabled: 'true',
      video_storyboard_script: viral.mergedStoryboardScriptPrompt,
      custom_base_name: 'Réplica_ viral',
      output_dir: '/p',
    })
  })
})

describe('unfinishedMessage', () => {
  const texts = { canceled: 'Task canceled.', fallback: 'did not complete' }
  it.each([
    [{ status: 'success', error: 'ignored' }, undefined],
    [{ status: 'failed', error: '  quota  ' }, 'quota'],
    [{ status: 'canceled', error: null }, 'Task canceled.'],
    [{ status: 'canceled', error: 'stopped by user' }, 'stopped by user'],
    [{ status: 'failed', error: '  ' }, 'did not complete'],
    [{ status: 'partial_success' }, 'did not complete'],
  ])('%o gives %s', (task, expected) => {
    expect(unfinishedMessage(task, texts)).toBe(expected)
  })
})
