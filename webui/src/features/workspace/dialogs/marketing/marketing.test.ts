import { describe, expect, it, vi } from 'vitest'
import { createI18n } from '../../../../shared/i18n/instance'
import {
  NoPromptError,
  marketingAdRecord,
  marketingCaption,
  marketingChecks,
  marketingContentRecord,
  marketingPlatform,
  marketingPoints,
  marketingTaskInput,
  pickMarketingPrompt,
  withOneRetry,
} from './marketing'
import { errorMessageOf, firstSubmitProblem, itemGroupCheckOrder, type ItemGroupSubmitContext } from '../kit/submitSteps'

const en = await createI18n('en')
const zh = await createI18n('zh-CN')
const tEn = (key: string, params?: Record<string, unknown>) => en.t(key, params ?? {}) as string
const tZh = (key: string, params?: Record<string, unknown>) => zh.t(key, params ?? {}) as string

describe('marketing prompt pick', () => {
  it.each([
    [{ mainPrompts: { poster: '  Poster prompt ', banner: 'Banner' } }, 'Poster prompt'],
    [{ mainPrompts: { poster: '  ', other: '', banner: ' Banner ' } }, 'Banner'],
    [{ mainPrompts: { banner: 'Banner' } }, 'Banner'],
  ])('%j gives %j for poster', (answer, prompt) => {
    expect(pickMarketingPrompt(answer, 'poster')).toBe(prompt)
  })

  it.each([[{ mainPrompts: { poster: ' ', banner: '' } }], [{ mainPrompts: [] }], [{}], [null]])('%j fails as the generic failure', (answer) => {
    let caught: unknown
    try {
      pickMarketingPrompt(answer as never, 'poster')
    } catch (error) {
      caught = error
    }
    expect(caught).toBeInstanceOf(NoPromptError)
    expect(errorMessageOf(caught, 'generic')).toBe('generic')
  })
})

describe('one retry', () => {
  it.each([
    [['ok'], 'ok', 1],
    [[new Error('first'), 'second ok'], 'second ok', 2],
    [[new Error('first'), new Error('second')], 'second', 2],
  ] as [(string | Error)[], string, number][])('answers %j end as %j after %i calls', async (answers, outcome, calls) => {
    const request = vi.fn(async () => {
      const next = answers[request.mock.calls.length - 1]
      if (next instanceof Error) throw next
      return next
    })
    const result = await withOneRetry(request).catch((error: Error) => error.message)
    expect(result).toBe(outcome)
    expect(request).toHaveBeenCalledTimes(calls)
  })
})

describe('marketing platform', () => {
  it.each([
    [marketingContentRecord, ' instagram ', 'instagram'],
    [marketingContentRecord, '', 'xiaohongshu'],
    [marketingContentRecord, 'google_ads', 'xiaohongshu'],
    [marketingAdRecord, 'google_ads', 'google_ads'],
    [marketingAdRecord, 'reddit', 'xiaohongshu_feed_ad'],
  ])('%#: choice %j resolves to %j', (record, choice, platform) => {
    expect(marketingPlatform(record, choice)).toBe(platform)
  })
})

describe('marketing task input', () => {
  const base = {
    model: 'm1',
    language: '',
    ratio: '',
    picture: '/p/cup.png',
    prompt: ' Poster on a table ',
    reference: '',
    productDirPath: '/p',
    extraPaths: [],
  }

  it.each([
    [marketingContentRecord, tEn, ' Poster ', 'Content asset_Poster'],
    [marketingContentRecord, tZh, ' 海报 ', '内容素材_海报'],
    [marketingAdRecord, tEn, 'Banner', 'Ad asset_Banner'],
    [marketingAdRecord, tZh, 'a/b', '广告素材_a_b'],
    [marketingContentRecord, tZh, '', '内容素材_素材'],
    [marketingAdRecord, tEn, ' ', 'Ad asset_asset'],
  ])('%#: names the label %j in its language', (record, t, label, stem) => {
    expect(marketingTaskInput({ ...base, record, t, label }).custom_base_name).toBe(stem)
  })

  it('holds the prompt, the defaults and the pictures, and no platform', () => {
    const input = marketingTaskInput({
      ...base,
      record: marketingAdRecord,
      t: tEn,
      label: 'Banner',
      reference: ' https://r/ref.png ',
      extraPaths: ['/e/1.png'],
    })
    expect(input).toEqual({
      image: '/p/cup.png',
      generation_language: '简体中文',
      model_key: 'm1',
      aspect_ratio: '3:4',
      generation_prompt: 'Poster on a table',
      custom_base_name: 'Ad asset_Banner',
      output_dir: '/p',
      reference_image_url: 'https://r/ref.png',
      extra_product_images: ['/e/1.png'],
    })
    expect(Object.keys(input).some((key) => key.includes('platform'))).toBe(false)
  })

  it.each([
    ['Poster', 0, 'Poster'],
    ['  ', 2, 'Material 3'],
  ])('captions %j at %i as %j', (label, index, caption) => {
    expect(marketingCaption(tEn, label, index)).toBe(caption)
  })
})

describe('marketing estimate and checks', () => {
  it.each([
    [[{ productType: 'cloud.marketing_ad_image_generate', modelKey: '', pointsCost: 4, pointsCostParams: { aspect_ratio: { '9:16': 2 } } }], 8],
    [[{ productType: 'cloud.marketing_ad_image_generate', modelKey: 'other', pointsCost: 4 }], 0],
  ])('rules %j price one picture at %i', (rules, per) => {
    expect(marketingPoints(rules, { model: 'm1', language: 'English', ratio: '9:16' })).toBe(per)
  })

  const ready: ItemGroupSubmitContext = { token: 'tok', definitionLoaded: true, complete: true, picture: '/p.png', count: 2, per: 3, balance: 6 }
  it.each([
    [{ token: '', definitionLoaded: false }, 'productWorkspace.auto.k92'],
    [{ definitionLoaded: false, complete: false }, 'productWorkspace.auto.k63'],
    [{ complete: false, picture: '' }, 'productWorkspace.auto.k89'],
    [{ picture: '', count: 0 }, 'productWorkspace.shared.missingProductImage'],
    [{ count: 0 }, 'productWorkspace.auto.k103'],
    [{ balance: 0 }, 'not ready'],
  ] as [Partial<ItemGroupSubmitContext>, string][])('%j fails with %s', async (change, key) => {
    const problem = await firstSubmitProblem(marketingChecks, itemGroupCheckOrder, { ...ready, ...change }, async () => ({ key: 'not ready' }))
    expect(problem?.key).toBe(key)
  })

  it.each([
    [{ per: 4, balance: 7 }, 'productWorkspace.shared.mainSetPointsInsufficient'],
    [{ per: 0, balance: 0 }, undefined],
  ])('after readiness, %j gives %s', async (change, key) => {
    const problem = await firstSubmitProblem(marketingChecks, itemGroupCheckOrder, { ...ready, ...change }, async () => undefined)
    expect(problem?.key).toBe(key)
  })
})
