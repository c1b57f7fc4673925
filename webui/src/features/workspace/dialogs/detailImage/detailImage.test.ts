import { describe, expect, it, vi } from 'vitest'
import {
  buildDetailLongImagePrompt,
  buildDetailScreenPrompt,
  detailStems,
  readDetailPrompts,
  referencePrompt,
} from '../../../../shared/features/vocabulary'
import { createI18n } from '../../../../shared/i18n/instance'
import type { ProductPointsRuleRow } from '../../../../shared/ipc/types'
import {
  acceptedScreenPrompt,
  detailCheckOrder,
  detailChecks,
  detailContentComplete,
  detailPointsEstimate,
  multiScreenInputs,
  normalizedScreenRatios,
  screenRatioOf,
  singleOutputInput,
  type DetailSubmitContext,
  type DetailTaskOptions,
} from './detailImage'
import { firstSubmitProblem } from '../kit/submitSteps'

const singleRule =
  '【强制要求】1.须与上方统一设计中的通栏背景、整体风格保持一致。2.画面主体占满画布宽度，内容层次清晰，避免过度留白导致主体挤在中间；视觉上主要内容至少占到宽度约 75% 以上。3.本屏为独立成图，勿预留相邻屏的分割线或画幅拼接示意。'
const longRule =
  '【强制要求】1.整体保持一致风格色调，各屏从上到下按顺序依次排列，每屏占满宽度，各屏之间不可并列呈现。每屏的画面比例自由安排，没有特别限制。 2.严格按照各屏内容，有多少屏就生成多少张图片 3.各屏内容呈现不要出现挤压在中间，左右视觉边距过大的情况，视觉上各屏内容至少占到宽度75%以上。4.分屏只是一种画面内容的表达，最终生成的时候各屏无需有区域划分的体现，各屏画面间自然过渡，无边界感。5.各屏名称不要体现在画面上。画面标注文字的时候不要出现【】前缀，只要具体内容即可。'

describe('detail prompt texts', () => {
  it.each([
    ['Amazon', 1, ' 卖点 ', '根据以下要求生成符合Amazon（电商平台）使用的电商详情页单屏画面（本次仅输出一张图，勿输出多图拼接）。\nD\n【本屏内容】第2屏（卖点）：S\n'],
    ['', 0, '', '根据以下要求生成符合淘宝（电商平台）使用的电商详情页单屏画面（本次仅输出一张图，勿输出多图拼接）。\nD\n【本屏内容】第1屏：S\n'],
  ])('composes one screen for platform %j, index %i, label %j', (platform, index, label, head) => {
    const prompt = buildDetailScreenPrompt({
      platformDisplayName: platform,
      unifiedDesignBody: ' D ',
      screenIndexZeroBased: index,
      screenBody: ' S ',
      screenLabel: label,
    })
    expect(prompt).toBe(head + singleRule)
  })

  it.each([
    ['天猫', '根据以下要求分屏生成符合天猫（电商平台）使用的电商详情页长图。'],
    ['', '根据以下要求分屏生成符合淘宝（电商平台）使用的电商详情页长图。'],
  ])('composes the full page for platform %j', (platform, head) => {
    const prompt = buildDetailLongImagePrompt({ platformDisplayName: platform, unifiedDesignBody: '\nD ', screenBodiesOrdered: [' a', 'b ', 'c'] })
    expect(prompt).toBe(`${head}\nD\n【各屏内容】第1屏：a 第2屏：b 第3屏：c\n${longRule}`)
  })

  it('keeps the product when a reference is given', () => {
    expect(referencePrompt).toBe('保持产品图产品，参照参考图生成，不要使用参考图的产品')
  })
})

const ratios = ['1:1', '3:4', '9:16'].map((value) => ({ label: value, value }))

describe('screen ratios', () => {
  it.each([
    [undefined, ratios, '3:4'],
    ['9:16', ratios, '9:16'],
    ['2:3', ratios, '3:4'],
    [undefined, [ratios[2], ratios[0]], '9:16'],
    ['1:1', [], ''],
  ] as [string | undefined, typeof ratios, string][])('stored %j among %j gives %j', (stored, options, expected) => {
    expect(screenRatioOf(stored, options)).toBe(expected)
  })

  it('keeps ratios of selected screens only, and the same map when nothing changes', () => {
    const stored = { hero: '9:16', size: '1:1' }
    expect(normalizedScreenRatios(stored, ['hero', 'material'], ratios)).toEqual({ hero: '9:16', material: '3:4' })
    const settled = { hero: '9:16' }
    expect(normalizedScreenRatios(settled, ['hero'], ratios)).toBe(settled)
  })
})

describe('detail points estimate', () => {
  const byRatio: ProductPointsRuleRow = {
    productType: 'cloud.product_detail_image',
    modelKey: '',
    pointsCost: 2,
    pointsCostParams: { image_ratio: { '3:4': 3 } },
  }
  const byScreens: ProductPointsRuleRow = {
    productType: 'cloud.product_detail_image',
    modelKey: 'm',
    pointsCost: 4,
    pointsCostParams: { detail_screen_count: { '1': 1.5, '2': 10 } },
  }
  it.each([
    ['each screen at its own ratio', [byRatio], '', ['3:4', '1:1', '3:4'], 6 + 2 + 6],
    ['one screen counted per task where the rule prices screens', [byRatio, byScreens], 'm', ['3:4', '1:1'], 6 + 6],
    ['no screens', [byRatio], '', [], 0],
    ['no rule', [], '', ['3:4'], 0],
  ] as [string, ProductPointsRuleRow[], string, string[], number][])('%s', (_, rules, model, screenRatios, expected) => {
    expect(detailPointsEstimate({ rules, model, platform: 'taobao', language: '', screenRatios })).toBe(expected)
  })
})

describe('prompt answers', () => {
  it.each([
    ['structured', { detailUnifiedDesign: ' D ', detailScreenPrompts: ['a', 'b'], detailPrompt: 'W' }, { kind: 'structured', unified: 'D', screens: ['a', 'b'] }],
    ['a count that differs falls back to the whole prompt', { detailUnifiedDesign: 'D', detailScreenPrompts: ['a'], detailPrompt: ' W ' }, { kind: 'whole', prompt: 'W' }],
    ['an empty design falls back to the whole prompt', { detailUnifiedDesign: '  ', detailScreenPrompts: ['a', 'b'], detailPrompt: 'W' }, { kind: 'whole', prompt: 'W' }],
    ['nothing usable', { detailUnifiedDesign: '', detailScreenPrompts: ['a', 'b'], detailPrompt: '  ' }, undefined],
    ['no answer', null, undefined],
  ])('%s', (_, answer, expected) => {
    expect(readDetailPrompts(answer, 2)).toEqual(expected)
  })

  const order = ['hero', 'size', 'material']
  it.each([
    ['the asked screen', { screenIndex: 1, screenPrompt: ' new ' }, 1, 'size', 'new'],
    ['another index', { screenIndex: 2, screenPrompt: 'new' }, 1, 'size', undefined],
    ['an index given as text', { screenIndex: '1', screenPrompt: 'new' }, 1, 'size', undefined],
    ['an empty prompt', { screenIndex: 1, screenPrompt: '  ' }, 1, 'size', undefined],
    ['a value not at that place', { screenIndex: 1, screenPrompt: 'new' }, 1, 'hero', undefined],
  ])('accepts a single screen answer: %s', (_, answer, position, value, expected) => {
    expect(acceptedScreenPrompt(answer, position, value, order)).toBe(expected)
  })

  it.each([
    [['a'], 'D', { a: 'x' }, true],
    [[], 'D', {}, false],
    [['a'], '  ', { a: 'x' }, false],
    [['a', 'b'], 'D', { a: 'x', b: ' ' }, false],
  ] as [string[], string, Record<string, string>, boolean][])('content of %j with design %j is complete: %j', (ordered, design, prompts, expected) => {
    expect(detailContentComplete(design, ordered, prompts)).toBe(expected)
  })
})

const ready: DetailSubmitContext = { token: 'tok', definitionLoaded: true, complete: true, picture: '/p/mug.png', screenCount: 2, points: 5, balance: 10 }

describe('detail submit checks', () => {
  it.each([
    [{ token: '', definitionLoaded: false }, 'productWorkspace.shared.loginRequiredDetail'],
    [{ definitionLoaded: false, complete: false }, 'productWorkspace.auto.k57'],
    [{ complete: false, picture: '' }, 'productWorkspace.auto.k100'],
    [{ picture: '', screenCount: 0 }, 'productWorkspace.shared.missingProductImage'],
    [{ screenCount: 0, points: 50 }, 'productWorkspace.shared.selectAtLeastOneScreen'],
    [{ points: 11 }, 'not ready'],
    [{ points: 0, balance: 0 }, 'not ready'],
  ] as [Partial<DetailSubmitContext>, string][])('%j fails with %s', async (change, key) => {
    const readiness = vi.fn(async () => ({ key: 'not ready' }))
    const problem = await firstSubmitProblem(detailChecks, detailCheckOrder, { ...ready, ...change }, readiness)
    expect(problem?.key).toBe(key)
    expect(readiness).toHaveBeenCalledTimes(key === 'not ready' ? 1 : 0)
  })

  it('checks the points once the product is ready', async () => {
    const problem = await firstSubmitProblem(detailChecks, detailCheckOrder, { ...ready, points: 12, balance: 3 }, async () => undefined)
    expect(problem).toEqual({ key: 'productWorkspace.shared.insufficientPoints', params: { cost: 12, balance: 3 } })
  })
})

const en = await createI18n('en')
const zh = await createI18n('zh-CN')

function options(locale: typeof en, change: Partial<DetailTaskOptions> = {}): DetailTaskOptions {
  return {
    picture: '/p/mug.png',
    productDirPath: '/p',
    platform: 'amazon',
    model: 'doubao-seedream-5.0-lite',
    language: '',
    outputRatio: '1:1',
    design: 'D',
    reference: 'https://x/ref.png',
    extraPictures: ['/e/1.png', 'https://x/2.png'],
    stems: detailStems((key) => locale.t(key)),
    screens: [
      { label: 'Hero', prompt: ' h ', ratio: '3:4' },
      { label: '卖点/核心', prompt: 's', ratio: '' },
      { label: ' ', prompt: 'm', ratio: '9:16' },
    ],
    ...change,
  }
}

describe('detail task inputs', () => {
  it('makes one input per screen at its own ratio, with a composed prompt', () => {
    const inputs = multiScreenInputs(options(zh))
    expect(inputs[0]).toEqual({
      image: '/p/mug.png',
      image_text_language: '简体中文',
      platform_id: 'amazon',
      image_ratio: '3:4',
      image_kind: 'detail',
      model_key: 'doubao-seedream-5.0-lite',
      prompt: buildDetailScreenPrompt({ platformDisplayName: 'Amazon', unifiedDesignBody: 'D', screenIndexZeroBased: 0, screenBody: 'h', screenLabel: 'Hero' }),
      custom_base_name: '详情图_1_Hero',
      output_dir: '/p',
      reference_image_url: 'https://x/ref.png',
      extra_product_images: ['/e/1.png'],
      extra_product_image_urls: ['https://x/2.png'],
      detail_screen_count: 1,
      detail_multi_screen: true,
    })
    expect(inputs.map((input) => [input.image_ratio, input.custom_base_name])).toEqual([
      ['3:4', '详情图_1_Hero'],
      ['1:1', '详情图_2_卖点_核心'],
      ['9:16', '详情图_3_3'],
    ])
    expect(String(inputs[1].prompt).split('\n')[2]).toBe('【本屏内容】第2屏（卖点/核心）：s')
  })

  it.each([
    ['zh-CN', zh, ['详情图_2_Size', '详情图整页_3屏', '详情图_Size', '详情图_详情图']],
    ['en', en, ['Detail image_2_Size', 'Detail full page_3 screens', 'Detail image_Size', 'Detail image_Detail image']],
  ] as const)('names the files in %s', (_, locale, [second, full, one, unnamed]) => {
    const screen = { label: 'Size', prompt: 'p', ratio: '' }
    expect(multiScreenInputs(options(locale, { screens: [screen, screen] }))[1].custom_base_name).toBe(second)
    expect(singleOutputInput(options(locale)).custom_base_name).toBe(full)
    expect(singleOutputInput(options(locale, { screens: [screen] })).custom_base_name).toBe(one)
    expect(singleOutputInput(options(locale, { screens: [{ ...screen, label: '' }] })).custom_base_name).toBe(unnamed)
  })

  it.each([
    ['three screens on a Seedream model', {}, 3, true],
    ['one screen', { screens: [{ label: 'a', prompt: 'p', ratio: '' }] }, 1, undefined],
    ['another model', { model: 'other-model' }, 3, undefined],
    ['twenty screens', { screens: Array.from({ length: 20 }, (_, i) => ({ label: `s${i}`, prompt: 'p', ratio: '' })) }, 15, true],
  ] as [string, Partial<DetailTaskOptions>, number, boolean | undefined][])('single output with %s', (_, change, count, stitch) => {
    const input = singleOutputInput(options(zh, change))
    expect(input.detail_screen_count).toBe(count)
    expect(input.detail_vertical_stitch).toBe(stitch)
    expect(input.detail_multi_screen).toBeUndefined()
    expect(input.image_ratio).toBe('1:1')
  })

  it('draws every screen prompt into one full-page prompt', () => {
    expect(singleOutputInput(options(zh)).prompt).toBe(
      buildDetailLongImagePrompt({ platformDisplayName: 'Amazon', unifiedDesignBody: 'D', screenBodiesOrdered: ['h', 's', 'm'] }),
    )
  })
})
