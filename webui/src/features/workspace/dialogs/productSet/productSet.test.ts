import { describe, expect, it, vi } from 'vitest'
import type { ProductPointsRuleRow } from '../../../../shared/ipc/types'
import {
  keepSelected,
  mainPromptOf,
  productSetCheckOrder,
  productSetChecks,
  productSetComplete,
  productSetEstimate,
  productSetInputs,
  productSetStem,
  type ProductSetSubmitContext,
} from './productSet'
import { firstSubmitProblem } from '../kit/submitSteps'

const rules: ProductPointsRuleRow[] = [
  { productType: 'cloud.product_set_image', modelKey: 'm1', pointsCost: 3, pointsCostParams: { image_ratio: { '9:16': 2 } } },
]
const choices = { platform: 'amazon', model: 'm1', language: 'English', ratio: '1:1' }

describe('product set estimate', () => {
  it.each([
    [choices, 3, { per: 3, count: 3, total: 9 }],
    [{ ...choices, ratio: '9:16' }, 2, { per: 6, count: 2, total: 12 }],
    [choices, 0, { per: 3, count: 0, total: 0 }],
    [{ ...choices, model: 'other' }, 4, { per: 0, count: 4, total: 0 }],
  ])('%j × %i types', (c, count, expected) => expect(productSetEstimate(rules, c, count)).toEqual(expected))
})

const ready: ProductSetSubmitContext = {
  token: 'tok',
  definitionLoaded: true,
  complete: true,
  picture: '/p/shoe.png',
  count: 2,
  estimate: { per: 3, count: 2, total: 6 },
  balance: 6,
}

describe('product set submit checks', () => {
  it.each([
    [{ token: '', definitionLoaded: false }, 'productWorkspace.shared.loginRequiredMainSet'],
    [{ definitionLoaded: false, complete: false }, 'productWorkspace.shared.mainSetConfigMissing'],
    [{ complete: false, picture: '' }, 'productWorkspace.shared.fillMainImagePrompts'],
    [{ picture: '', count: 0 }, 'productWorkspace.shared.missingProductImage'],
    [{ count: 0, estimate: { per: 3, count: 0, total: 99 } }, 'productWorkspace.shared.selectAtLeastOneMainCategory'],
    [{ estimate: { per: 9, count: 2, total: 18 } }, 'not ready'],
    [{ estimate: { per: 0, count: 2, total: 0 }, balance: 0 }, 'not ready'],
  ] as [Partial<ProductSetSubmitContext>, string][])('%j fails with %s', async (change, key) => {
    const readiness = vi.fn(async () => ({ key: 'not ready' }))
    const problem = await firstSubmitProblem(productSetChecks, productSetCheckOrder, { ...ready, ...change }, readiness)
    expect(problem?.key).toBe(key)
  })

  it('asks readiness before the points and names the total, count, price and balance', async () => {
    const context = { ...ready, estimate: { per: 4, count: 3, total: 12 }, balance: 5 }
    const readiness = vi.fn(async () => undefined)
    const problem = await firstSubmitProblem(productSetChecks, productSetCheckOrder, context, readiness)
    expect(readiness).toHaveBeenCalledTimes(1)
    expect(problem).toEqual({ key: 'productWorkspace.shared.mainSetPointsInsufficient', params: { total: 12, count: 3, per: 4, balance: 5 } })
  })
})

describe('product set content', () => {
  it.each([
    [['a', 'b'], { a: 'x', b: ' y ' }, true],
    [['a', 'b'], { a: 'x', b: '  ' }, false],
    [['a'], { b: 'x' }, false],
    [[], {}, false],
  ])('%j with %j is complete: %s', (ordered, prompts, complete) => expect(productSetComplete(ordered, prompts)).toBe(complete))

  it('keeps only the selected types', () => {
    const map = { a: '1', b: '2' }
    expect(keepSelected(map, new Set(['a', 'b']))).toBe(map)
    expect(keepSelected(map, new Set(['b', 'c']))).toEqual({ b: '2' })
  })

  it.each([
    [{ mainPrompts: { white: 'On white', scene: 'In a room' } }, 'white', 'On white'],
    [{ mainPrompts: { scene: 'In a room' } }, 'white', ''],
    [{ mainPrompts: { white: 3 } }, 'white', ''],
    [null, 'white', ''],
  ])('%j gives %j for %s', (answer, type, prompt) => expect(mainPromptOf(answer, type)).toBe(prompt))
})

describe('product set stems and inputs', () => {
  // Labels come from the cloud: the stem is the same in every UI language.
  it.each([
    ['白底图', '白底图'],
    ['White background', 'White background'],
    ['Scene/lifestyle: 1', 'Scene_lifestyle_ 1'],
    ['  ', '主图'],
    ['..', '主图'],
  ])('%j gives the stem %j', (label, stem) => expect(productSetStem(label)).toBe(stem))

  it('builds one input per type in order, with its own prompt and reference', () => {
    const inputs = productSetInputs({
      platform: 'amazon',
      model: 'm1',
      language: '',
      ratio: '9:16',
      picture: '/p/shoe.png',
      productDirPath: '/p',
      ordered: ['scene', 'gone'],
      candidates: [
        { label: 'White', value: 'white' },
        { label: 'Scene/room', value: 'scene' },
      ],
      prompts: { scene: ' In a room ', gone: 'Old' },
      references: { scene: 'https://x/ref.png' },
      extraPictures: ['/p/a.png', 'https://x/b.png'],
    })
    const shared = {
      image: '/p/shoe.png',
      image_text_language: '简体中文',
      platform_id: 'amazon',
      image_ratio: '9:16',
      image_kind: 'main',
      model_key: 'm1',
      output_dir: '/p',
      extra_product_images: ['/p/a.png'],
      extra_product_image_urls: ['https://x/b.png'],
    }
    expect(inputs).toEqual([
      { ...shared, prompt: 'In a room', custom_base_name: 'Scene_room', reference_image_url: 'https://x/ref.png' },
      { ...shared, prompt: 'Old', custom_base_name: 'gone' },
    ])
  })
})
