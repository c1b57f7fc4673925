import { describe, expect, it, vi } from 'vitest'
import type { ProductDefinition } from '../../../../shared/ipc/types'
import { firstSubmitProblem } from '../kit/submitSteps'
import {
  appendDetailPictures,
  defaultDurationText,
  spokenCheckOrder,
  spokenChecks,
  spokenTaskInput,
  spokenVideoSeconds,
  type SpokenSubmitContext,
} from './spokenVideo'

const withDurationDefault = (value: unknown): ProductDefinition => ({
  productType: 'cloud.spoken_commerce_video',
  form: { fields: [{ key: 'duration', label: 'Duration', type: 'select', required: true, options: [], default: value } as never] },
})

describe('spoken video duration', () => {
  it.each([
    [withDurationDefault(' 8 '), '8'],
    [withDurationDefault(7.6), '8'],
    [withDurationDefault('  '), '10'],
    [withDurationDefault(null), '10'],
    [null, '10'],
  ])('the default of %j reads %j', (definition, text) => {
    expect(defaultDurationText(definition)).toBe(text)
  })

  it.each([
    ['15', '10', 'vidu-q2-pro-fast', 10],
    ['3', '10', 'kling', 4],
    ['20', '10', 'kling', 15],
    ['x', '8', 'kling', 8],
    ['x', '0', 'kling', 10],
    ['x', 'abc', 'vidu-q2-pro-fast', 10],
  ])('choice %j with default %j and model %s sends %s', (choice, fallback, model, seconds) => {
    expect(spokenVideoSeconds(choice, fallback, model)).toBe(seconds)
  })
})

describe('spoken video detail pictures', () => {
  it('keeps the first 3 without repeats', () => {
    expect(appendDetailPictures(['/a.png'], ['/a.png', '/b.png', '/c.png', '/d.png'])).toEqual({
      paths: ['/a.png', '/b.png', '/c.png'],
      overflow: true,
    })
    expect(appendDetailPictures(['/a.png'], ['/a.png', '/b.png'])).toEqual({ paths: ['/a.png', '/b.png'], overflow: false })
  })
})

const ready: SpokenSubmitContext = { token: 'tok', definitionLoaded: true, picture: '/p/shoe.png', productDirPath: '/p', points: 5, balance: 10 }

describe('spoken video submit checks', () => {
  it.each([
    [{ token: '', definitionLoaded: false }, 'productWorkspace.shared.loginRequiredSubmit'],
    [{ definitionLoaded: false, picture: '' }, 'productWorkspace.auto.k60'],
    [{ picture: '', productDirPath: '' }, 'productWorkspace.shared.missingMainImage'],
    [{ productDirPath: '  ', points: 50 }, 'productWorkspace.shared.invalidProductDir'],
    [{ points: 11 }, 'productWorkspace.shared.insufficientPoints'],
    [{ points: 0, balance: 0 }, 'not ready'],
  ] as [Partial<SpokenSubmitContext>, string][])('%j fails with %s', async (change, key) => {
    const readiness = vi.fn(async () => ({ key: 'not ready' }))
    const problem = await firstSubmitProblem(spokenChecks, spokenCheckOrder, { ...ready, ...change }, readiness)
    expect(problem?.key).toBe(key)
    expect(readiness).toHaveBeenCalledTimes(key === 'not ready' ? 1 : 0)
  })
})

describe('spoken video task input', () => {
  const base = {
    picture: '/p/shoe.png',
    modelKey: 'kling',
    hosts: { model_gender: 'f', model_skin_tone: 'light', model_age_stage: 'young', model_race: 'asian' },
    productName: 'Shoe',
    sellingPoints: 'Light',
    language: 'English',
    resolution: '720p',
    ratio: '9:16',
    seconds: 10,
    productDirPath: ' /p ',
    customBaseName: 'Spoken commerce video',
    details: ['/d/1.png', 'https://cdn.example/2.png', '/d/3.png', '/d/4.png'],
  }

  it('holds the host choices, three detail pictures and no extra prompt when blank', () => {
    expect(spokenTaskInput({ ...base, extraPrompt: '  ' })).toEqual({
      image: '/p/shoe.png',
      model_key: 'kling',
      model_gender: 'f',
      model_skin_tone: 'light',
      model_age_stage: 'young',
      model_race: 'asian',
      product_name: 'Shoe',
      selling_points: 'Light',
      generation_language: 'English',
      resolution: '720p',
      ratio: '9:16',
      duration: 10,
      output_dir: '/p',
      custom_base_name: 'Spoken commerce video',
      extra_product_images: ['/d/1.png', '/d/3.png'],
      extra_product_image_urls: ['https://cdn.example/2.png'],
    })
  })

  it('carries a trimmed extra prompt', () => {
    expect(spokenTaskInput({ ...base, extraPrompt: ' calm tone ' }).extra_prompt).toBe('calm tone')
  })
})
