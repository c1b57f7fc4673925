import { describe, expect, it, vi } from 'vitest'
import type { ProductDefinition } from '../../../../shared/ipc/types'
import { firstSubmitProblem } from '../kit/submitSteps'
import {
  durationField,
  durationSeconds,
  subjectReplaceCheckOrder,
  subjectReplaceChecks,
  subjectReplaceInput,
  type SubjectReplaceContext,
  type SubjectReplaceInputOptions,
} from './videoSubjectReplace'

const withDuration = (field: Record<string, unknown> | null): ProductDefinition => ({
  productType: 'cloud.video_product_replace',
  form: { fields: field ? [{ key: 'duration', label: 'Duration', type: 'number', required: true, ...field }] : [] },
})

describe('output duration', () => {
  it.each([
    ['default 8 within 5…10', { default: 8, min: 5, max: 10 }, [['', 8], ['  ', 8], ['3', 5], ['12', 10], ['x', 8], ['6.5', 7]]],
    ['no duration field', null, [['', 5], ['3', 4], ['20', 15], ['9.4', 9]]],
    ['a default given as text', { default: ' 7.6 ' }, [['', 8], ['abc', 8]]],
    ['a default that is not a number', { default: 'long' }, [['', 5], ['30', 15]]],
  ] as [string, Record<string, unknown> | null, [string, number][]][])('%s', (_, field, cases) => {
    const bounds = durationField(withDuration(field))
    expect(cases.map(([text]) => [text, durationSeconds(text, bounds)])).toEqual(cases)
  })

  it('reads the bounds and step, 4…15 by 1 when absent', () => {
    expect(durationField(withDuration({ min: 5, max: 10, step: 5, default: 10 }))).toEqual({ min: 5, max: 10, step: 5, fallback: 10 })
    expect(durationField(null)).toEqual({ min: 4, max: 15, step: 1, fallback: 5 })
  })
})

const base: SubjectReplaceInputOptions = {
  picture: '/p/shoe.png',
  video: ' /v/clip.mp4 ',
  replacedName: '  old bottle ',
  modelKey: 'm1',
  generationLanguage: '简体中文',
  resolution: '',
  ratio: '  ',
  duration: 8,
  detailPaths: [],
  extraPrompt: '  ',
  productDirPath: '/p',
  label: 'Video subject replace',
}

describe('subjectReplaceInput', () => {
  it('leaves out the optional keys when their values are empty', () => {
    expect(subjectReplaceInput(base)).toEqual({
      reference_image: '/p/shoe.png',
      replaced_product: 'old bottle',
      model_key: 'm1',
      generation_language: '简体中文',
      custom_base_name: 'Video subject replace',
      output_dir: '/p',
      duration: 8,
      generate_audio: true,
      image: '/v/clip.mp4',
    })
  })

  it('sends an address as video_url and carries every optional value', () => {
    const input = subjectReplaceInput({
      ...base,
      video: 'https://cdn.example/clip.mp4',
      resolution: ' 720p ',
      ratio: '9:16',
      detailPaths: ['/d/1.png', 'https://cdn.example/2.png', '/d/3.png', '/d/4.png'],
      extraPrompt: ' keep the label ',
      label: 'a/b:c',
    })
    expect(input).not.toHaveProperty('image')
    expect(input).toMatchObject({
      video_url: 'https://cdn.example/clip.mp4',
      resolution: '720p',
      ratio: '9:16',
      extra_product_images: ['/d/1.png', '/d/3.png'],
      extra_product_image_urls: ['https://cdn.example/2.png'],
      supplement_prompt: 'keep the label',
      custom_base_name: 'a_b_c',
      generate_audio: true,
    })
  })
})

const ready: SubjectReplaceContext = {
  token: 'tok',
  definitionLoaded: true,
  picture: '/p/shoe.png',
  video: '/v/clip.mp4',
  replacedName: 'bottle',
  productDirPath: '/p',
  points: 5,
  balance: 10,
}

describe('subject replace checks', () => {
  it.each([
    [{ token: '', definitionLoaded: false }, 'productWorkspace.shared.loginRequiredSubmit'],
    [{ definitionLoaded: false, picture: '' }, 'productWorkspace.auto.k64'],
    [{ picture: '', video: '' }, 'productWorkspace.shared.missingMainImage'],
    [{ video: '  ', replacedName: '' }, 'productWorkspace.auto.k106'],
    [{ replacedName: ' ', productDirPath: '' }, 'productWorkspace.auto.k102'],
    [{ replacedName: 'x'.repeat(201), productDirPath: '' }, 'productWorkspace.shared.replacedProductMaxLen'],
    [{ replacedName: ` ${'x'.repeat(200)} `, productDirPath: ' ', points: 50 }, 'productWorkspace.shared.invalidProductDir'],
    [{ points: 11 }, 'productWorkspace.shared.insufficientPoints'],
    [{ points: 0, balance: 0 }, 'not ready'],
  ] as [Partial<SubjectReplaceContext>, string][])('%j fails with %s', async (change, key) => {
    const readiness = vi.fn(async () => ({ key: 'not ready' }))
    const problem = await firstSubmitProblem(subjectReplaceChecks, subjectReplaceCheckOrder, { ...ready, ...change }, readiness)
    expect(problem?.key).toBe(key)
    // Readiness is asked only after the points passed.
    expect(readiness).toHaveBeenCalledTimes(key === 'not ready' ? 1 : 0)
  })
})
