import { describe, expect, it, vi } from 'vitest'
import { firstSubmitProblem } from '../kit/submitSteps'
import {
  appendMainVideoExtras,
  extrasWithFirstFrame,
  mainVideoCheckOrder,
  mainVideoChecks,
  mainVideoDefaultDuration,
  mainVideoSeconds,
  mainVideoTaskInput,
  shotOrder,
  shotOrderLine,
  type MainVideoSubmitContext,
} from './mainVideo'

const pictures = (n: number, from = 1) => Array.from({ length: n }, (_, i) => `/x/${i + from}.png`)

describe('main video duration', () => {
  it.each([
    ['12', 'vidu-q2-pro-fast', 10],
    [mainVideoDefaultDuration, 'vidu-q2-pro-fast', 5],
    ['3', 'kling', 4],
    ['12', 'kling', 12],
    ['30', 'kling', 15],
    ['x', 'kling', 5],
  ])('choice %j with model %s sends %s', (choice, model, seconds) => {
    expect(mainVideoSeconds(choice, model)).toBe(seconds)
  })
})

describe('main video pictures', () => {
  it.each([
    [pictures(6), pictures(3, 7), false, pictures(8), 'productWorkspace.auto.k80'],
    [pictures(6), pictures(3, 7), true, pictures(7), 'productWorkspace.auto.k79'],
    [pictures(2), ['/x/2.png', '/x/9.png'], false, [...pictures(2), '/x/9.png'], undefined],
  ])('%j plus %j (first frame %s) keeps %j', (current, picked, firstFrame, paths, warningKey) => {
    expect(appendMainVideoExtras(current, picked, firstFrame)).toEqual(warningKey ? { paths, warningKey } : { paths })
  })

  it('keeps the first 7 extra pictures once a first frame is chosen', () => {
    expect(extrasWithFirstFrame(pictures(8))).toEqual({ paths: pictures(7), warningKey: 'productWorkspace.auto.k37' })
    expect(extrasWithFirstFrame(pictures(7))).toEqual({ paths: pictures(7) })
  })
})

describe('shot order', () => {
  const candidates = [
    { label: 'Opening', value: 'a' },
    { label: '', value: 'b' },
    { label: 'Close-up', value: 'c' },
  ]
  it('follows the ticks, keeps candidates only and uses values for missing labels', () => {
    const order = shotOrder(['c', 'gone', 'b', 'c', 'a'], candidates)
    expect(order).toEqual(['c', 'b', 'a'])
    expect(shotOrderLine(order, candidates)).toBe('Close-up → b → Opening')
  })
})

const ready: MainVideoSubmitContext = {
  token: 'tok',
  definitionLoaded: true,
  picture: '/p/shoe.png',
  productDirPath: '/p',
  shots: ['a'],
  script: 'script',
  points: 5,
  balance: 10,
}

describe('main video submit checks', () => {
  it.each([
    [{ token: '', definitionLoaded: false }, 'productWorkspace.auto.k93'],
    [{ definitionLoaded: false, picture: '' }, 'productWorkspace.auto.k56'],
    [{ picture: '', productDirPath: '' }, 'productWorkspace.shared.missingBaseImage'],
    [{ productDirPath: ' ', shots: [] }, 'productWorkspace.auto.k38'],
    [{ shots: [], script: '' }, 'productWorkspace.shared.selectAtLeastOneShot'],
    [{ script: '  ', points: 50 }, 'productWorkspace.auto.k99'],
    [{ points: 11 }, 'productWorkspace.shared.insufficientPoints'],
    [{ points: 0, balance: 0 }, 'not ready'],
  ] as [Partial<MainVideoSubmitContext>, string][])('%j fails with %s', async (change, key) => {
    const readiness = vi.fn(async () => ({ key: 'not ready' }))
    const problem = await firstSubmitProblem(mainVideoChecks, mainVideoCheckOrder, { ...ready, ...change }, readiness)
    expect(problem?.key).toBe(key)
    // Readiness is asked only once the points passed.
    expect(readiness).toHaveBeenCalledTimes(key === 'not ready' ? 1 : 0)
  })
})

describe('main video task input', () => {
  const base = {
    picture: '/p/shoe.png',
    modelKey: 'm1',
    generationLanguage: 'English',
    productName: 'Shoe',
    sellingPoints: 'Light；Soft',
    script: ' Shot 1 ',
    resolution: '720p',
    ratio: '9:16',
    seconds: 8,
    narration: 'true',
    subtitles: 'false',
    customBaseName: 'shoe_main product video',
    productDirPath: '/p',
    shots: ['b', 'a'],
  }

  it('writes the shots as JSON text, the flags as text and up to 8 extra pictures without a first frame', () => {
    const extras = [...pictures(8), 'https://cdn.example/9.png']
    expect(mainVideoTaskInput({ ...base, extras, firstFrame: '' })).toEqual({
      image: '/p/shoe.png',
      model_key: 'm1',
      generation_language: 'English',
      product_name: 'Shoe',
      selling_points: 'Light；Soft',
      prompt: 'Shot 1',
      resolution: '720p',
      ratio: '9:16',
      duration: 8,
      narration_enabled: 'true',
      subtitles_enabled: 'false',
      custom_base_name: 'shoe_main product video',
      output_dir: '/p',
      composition_modules: '["b","a"]',
      extra_product_images: pictures(8),
    })
  })

  it.each([
    [' https://cdn.example/first.png ', { first_frame_image_url: 'https://cdn.example/first.png' }],
    ['/p/first.png', { first_frame_image: '/p/first.png' }],
  ])('with the first frame %j keeps 7 extra pictures', (firstFrame, keys) => {
    const input = mainVideoTaskInput({ ...base, extras: [...pictures(6), 'https://cdn.example/7.png', '/x/8.png'], firstFrame })
    expect(input.extra_product_images).toEqual(pictures(6))
    expect(input.extra_product_image_urls).toEqual(['https://cdn.example/7.png'])
    expect(input).toMatchObject(keys)
  })
})
