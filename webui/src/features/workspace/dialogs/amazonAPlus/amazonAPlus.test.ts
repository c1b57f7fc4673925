import { describe, expect, it, vi } from 'vitest'
import { i18n } from '../../../../shared/i18n/instance'
import type { ProductPointsRuleRow } from '../../../../shared/ipc/types'
import {
  amazonAPlusCheckOrder,
  amazonAPlusChecks,
  amazonAPlusEstimate,
  amazonAPlusInput,
  amazonAPlusRatio,
  amazonAPlusStem,
  modulesPromptArgs,
  type AmazonAPlusSubmitContext,
} from './amazonAPlus'
import { firstSubmitProblem } from '../kit/submitSteps'

const ratios = (...values: string[]) => values.map((value) => ({ label: value, value }))

describe('A+ ratio', () => {
  it.each([
    [ratios('1:1', '16:9'), '1:1', '1:1'],
    [ratios('1:1', '16:9'), ' 16:9 ', '16:9'],
    [ratios('16:9', '1:1'), '', '1:1'],
    [ratios('16:9', '4:3'), '1:1', '16:9'],
    [ratios('16:9'), '3:4', '16:9'],
    [[], '16:9', '1:1'],
  ])('%j with %j gives %s', (options, choice, ratio) => expect(amazonAPlusRatio(options, choice)).toBe(ratio))
})

describe('A+ estimate', () => {
  const rules: ProductPointsRuleRow[] = [
    { productType: 'cloud.amazon_a_plus_image', modelKey: 'm1', pointsCost: 5, pointsCostParams: { aspect_ratio: { '16:9': 2 } } },
  ]
  it.each([
    ['m1', '1:1', 5],
    ['m1', '16:9', 10],
    ['other', '16:9', 0],
  ])('%s at %s costs %i', (model, ratio, points) => expect(amazonAPlusEstimate(rules, model, 'English', ratio)).toBe(points))
})

describe('A+ file stem', () => {
  const texts = async (locale: string) => {
    await i18n.loadLanguages(locale)
    const t = i18n.getFixedT(locale)
    return [t('productWorkspace.auto.k24'), t('productWorkspace.shared.amazonAPlusFileSuffix')] as const
  }
  it.each([
    ['en', 'C:\\photos\\shoe.front.png', 'shoe.front_Amazon A+'],
    ['zh-CN', 'C:\\photos\\shoe.front.png', 'shoe.front_亚马逊A+图'],
    ['en', '/p/.png', '.png_Amazon A+'],
    ['zh-CN', '/p/.png', '.png_亚马逊A+图'],
    ['en', '', 'Image_Amazon A+'],
    ['zh-CN', '', '图片_亚马逊A+图'],
    ['zh-CN', '/p/a:b.png', 'a_b_亚马逊A+图'],
  ])('%s: %j gives %j', async (locale, picture, stem) => {
    const [fallback, suffix] = await texts(locale)
    expect(amazonAPlusStem(picture, fallback, suffix)).toBe(stem)
  })
})

const ready: AmazonAPlusSubmitContext = { token: 'tok', definitionLoaded: true, prompt: 'p', picture: '/p/a.png', points: 5, balance: 5 }

describe('A+ submit checks', () => {
  it.each([
    [{ token: '', definitionLoaded: false }, 'productWorkspace.auto.k94'],
    [{ definitionLoaded: false, prompt: '' }, 'productWorkspace.auto.k58'],
    [{ prompt: '  ', picture: '' }, 'productWorkspace.auto.k90'],
    [{ picture: '', points: 99 }, 'productWorkspace.shared.missingProductImage'],
    [{ points: 99 }, 'not ready'],
    [{ points: 0, balance: 0 }, 'not ready'],
  ] as [Partial<AmazonAPlusSubmitContext>, string][])('%j fails with %s', async (change, key) => {
    const readiness = vi.fn(async () => ({ key: 'not ready' }))
    expect((await firstSubmitProblem(amazonAPlusChecks, amazonAPlusCheckOrder, { ...ready, ...change }, readiness))?.key).toBe(key)
  })

  it('checks the points after readiness, with the cost and balance', async () => {
    const problem = await firstSubmitProblem(amazonAPlusChecks, amazonAPlusCheckOrder, { ...ready, points: 7, balance: 2 }, async () => undefined)
    expect(problem).toEqual({ key: 'productWorkspace.shared.insufficientPoints', params: { cost: 7, balance: 2 } })
  })
})

describe('A+ prompt request and input', () => {
  it('asks for one prompt over the modules with the A+ rules and no generation language', () => {
    const args = modulesPromptArgs({
      token: 'tok',
      productName: 'Shoe',
      sellingPoints: 'Light',
      picture: '/p/a.png',
      extraPictures: ['/p/x.png'],
      reference: '',
      modules: ['hero', 'compare'],
      promptLanguage: 'English',
    })
    expect(args).toEqual({
      accessToken: 'tok',
      platform: 'amazon',
      productName: 'Shoe',
      sellingPoints: 'Light',
      productImagePath: '/p/a.png',
      extraProductImagePaths: ['/p/x.png'],
      referenceImagePaths: [],
      mainImageTypes: [],
      detailImageTypes: ['hero', 'compare'],
      amazonAPlusModuleRules: true,
      promptLanguage: 'English',
    })
  })

  it('writes every key as chosen, without defaults', () => {
    expect(
      amazonAPlusInput({
        picture: 'C:\\photos\\shoe.front.png',
        language: '',
        ratio: '1:1',
        model: '',
        prompt: '  Hero banner  ',
        productDirPath: '/p',
        extraPictures: [],
        reference: ' /r/ref.png ',
        fallbackStem: '图片',
        suffix: '_亚马逊A+图',
      }),
    ).toEqual({
      image: 'C:\\photos\\shoe.front.png',
      image_text_language: '',
      aspect_ratio: '1:1',
      image_kind: 'detail',
      model_key: '',
      prompt: 'Hero banner',
      custom_base_name: 'shoe.front_亚马逊A+图',
      output_dir: '/p',
      reference_image: '/r/ref.png',
    })
  })
})
