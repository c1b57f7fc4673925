import { describe, expect, it, vi } from 'vitest'
import {
  sellingPointCaption,
  sellingPointChecks,
  sellingPointPoints,
  sellingPointRatio,
  sellingPointTaskInput,
} from './sellingPoint'
import { firstSubmitProblem, itemGroupCheckOrder, type ItemGroupSubmitContext } from '../kit/submitSteps'

const thirty = 'abcdefghijklmnopqrstuvwxyz0123'

describe('selling point captions', () => {
  it.each([
    ['  light  ', 0, 'light'],
    ['x'.repeat(18), 1, 'x'.repeat(18)],
    [thirty, 2, `${thirty.slice(0, 18)}…`],
    ['轻'.repeat(19), 3, `${'轻'.repeat(18)}…`],
    ['  ', 4, 'SP5'],
  ])('%j at %i is captioned %j', (text, index, caption) => {
    expect(sellingPointCaption(text, index)).toBe(caption)
  })
})

describe('selling point ratio', () => {
  const own = ['2:3', '4:5'].map((value) => ({ value, label: value }))
  it.each([
    [[], ' 9:16 ', '9:16'],
    [[], '3:4', '3:4'],
    [[], '4:5', '1:1'],
    [own, '4:5', '4:5'],
    [own, '1:1', '2:3'],
  ] as [typeof own, string, string][])('offered %j, chosen %j gives %j', (options, choice, ratio) => {
    expect(sellingPointRatio(options, choice)).toBe(ratio)
  })
})

describe('selling point estimate', () => {
  const choices = { model: 'm1', platform: 'taobao', language: '简体中文', ratio: '3:4' }
  it.each([
    [[{ productType: 'cloud.selling_point_conversion_image', modelKey: 'm1', pointsCost: 5 }], 5],
    [
      [{ productType: 'cloud.selling_point_conversion_image', modelKey: '', pointsCost: 2, pointsCostParams: { aspect_ratio: { '3:4': 3 } } }],
      6,
    ],
    [[{ productType: 'cloud.other', modelKey: 'm1', pointsCost: 5 }], 0],
  ])('rules %j price one picture at %i', (rules, per) => {
    expect(sellingPointPoints(rules, choices)).toBe(per)
  })
})

const ready: ItemGroupSubmitContext = {
  token: 'tok',
  definitionLoaded: true,
  complete: true,
  picture: '/p/cup.png',
  count: 2,
  per: 5,
  balance: 10,
}

describe('selling point submit checks', () => {
  it.each([
    [{ token: '', definitionLoaded: false }, 'productWorkspace.shared.loginRequiredSubmit'],
    [{ definitionLoaded: false, complete: false }, 'productWorkspace.auto.k59'],
    [{ complete: false, picture: '' }, 'productWorkspace.auto.k88'],
    [{ picture: '', count: 0 }, 'productWorkspace.shared.missingProductImage'],
    [{ count: 0, per: 50 }, 'productWorkspace.shared.selectAtLeastOneSellingPoint'],
    [{ per: 50 }, 'not ready'],
  ] as [Partial<ItemGroupSubmitContext>, string][])('%j fails with %s', async (change, key) => {
    const readiness = vi.fn(async () => ({ key: 'not ready' }))
    const problem = await firstSubmitProblem(sellingPointChecks, itemGroupCheckOrder, { ...ready, ...change }, readiness)
    expect(problem?.key).toBe(key)
  })

  it.each([
    [{ per: 6, count: 2, balance: 11 }, { total: 12, count: 2, per: 6, balance: 11 }],
    [{ per: 0, count: 3, balance: 0 }, undefined],
    [{ per: 5, count: 2, balance: 10 }, undefined],
  ])('prices %j as count × per against the balance', async (change, params) => {
    const problem = await firstSubmitProblem(sellingPointChecks, itemGroupCheckOrder, { ...ready, ...change }, async () => undefined)
    expect(problem?.params).toEqual(params)
  })
})

describe('selling point task input', () => {
  const base = {
    model: 'm1',
    platform: 'tmall',
    language: '',
    ratio: '9:16',
    picture: ' /p/cup.png ',
    prompt: ' bright kitchen ',
    productDirPath: '/p',
  }

  it.each([
    ['a/b:c', 'a_b_c'],
    [`  ${'y'.repeat(60)} `, 'y'.repeat(48)],
    ['x?*"<>|\\', 'x_______'],
    ['   ', '卖点'],
  ])('names the result of %j as %j', (point, stem) => {
    expect(sellingPointTaskInput({ ...base, sellingPoint: point, extraPaths: [] }).custom_base_name).toBe(stem)
  })

  it('holds the selling point, its prompt, the choices and the extra pictures', () => {
    expect(sellingPointTaskInput({ ...base, sellingPoint: ' keeps warm ', extraPaths: ['/e/1.png', 'https://x/2.png'] })).toEqual({
      image: '/p/cup.png',
      selling_points: 'keeps warm',
      generation_prompt: 'bright kitchen',
      generation_language: '',
      platform_id: 'tmall',
      model_key: 'm1',
      aspect_ratio: '9:16',
      output_dir: '/p',
      custom_base_name: 'keeps warm',
      extra_product_images: ['/e/1.png'],
      extra_product_image_urls: ['https://x/2.png'],
    })
  })
})
