import { describe, expect, it } from 'vitest'
import { createI18n } from '../i18n/instance'
import {
  buildDetailLongImagePrompt,
  buildDetailScreenPrompt,
  contentEraseStem,
  detailFullPageStem,
  detailScreenStem,
  detailSingleStem,
  detailScreenTitle,
  featureProductTypes,
  groupOptionsByCategory,
  isSeedreamModel,
  marketingContentFileName,
  normalizeProductOptions,
  normalizeRatio,
  optionLabel,
  orderedSelection,
  sanitizeSellingPointName,
  sellingPlatformLabel,
  splitSellingPoints,
  videoFeatureLabel,
} from './vocabulary'

const en = await createI18n('en')
const t = (key: string) => en.t(key)

describe('feature vocabulary', () => {
  it('names 28 product types', () => {
    expect(new Set(Object.values(featureProductTypes)).size).toBe(28)
  })

  it('lists the screens of a long detail image with one blank between them', () => {
    const prompt = buildDetailLongImagePrompt({ unifiedDesignBody: ' design ', screenBodiesOrdered: ['A', ' B ', 'C'] })
    const lines = prompt.split('\n')
    expect(lines).toHaveLength(4)
    expect(lines[0]).toBe('根据以下要求分屏生成符合淘宝（电商平台）使用的电商详情页长图。')
    expect(lines[1]).toBe('design')
    expect(lines[2]).toBe('【各屏内容】第1屏：A 第2屏：B 第3屏：C')
    expect(lines[3]).toMatch(/^【强制要求】1\.整体保持一致风格色调/)
  })

  it('titles single screens with and without a label', () => {
    expect(detailScreenTitle(1, ' 卖点 ')).toBe('第2屏（卖点）')
    expect(detailScreenTitle(1)).toBe('第2屏')
    const prompt = buildDetailScreenPrompt({
      platformDisplayName: 'Amazon',
      unifiedDesignBody: 'd',
      screenIndexZeroBased: 0,
      screenBody: ' body ',
      screenLabel: '',
    })
    expect(prompt.split('\n')[0]).toBe('根据以下要求生成符合Amazon（电商平台）使用的电商详情页单屏画面（本次仅输出一张图，勿输出多图拼接）。')
    expect(prompt.split('\n')[2]).toBe('【本屏内容】第1屏：body')
  })

  it('normalises fetched options and groups them by category', () => {
    const options = normalizeProductOptions([
      { label: ' Hero ', value: '' },
      { label: '', value: '' },
      { label: 'Scene', value: 'scene', 类目: ' 场景 ' },
      { label: 'Flat', value: 'flat', Category: '' },
      { value: 'x', category: '场景' },
    ])
    expect(options).toEqual([
      { label: 'Hero', value: 'Hero' },
      { label: 'Scene', value: 'scene', category: '场景' },
      { label: 'Flat', value: 'flat' },
      { label: 'x', value: 'x', category: '场景' },
    ])
    expect(groupOptionsByCategory(options).map((g) => [g.category, g.options.map((o) => o.value)])).toEqual([
      ['其他', ['Hero', 'flat']],
      ['场景', ['scene', 'x']],
    ])
    expect(normalizeProductOptions(undefined)).toEqual([])
  })

  it('orders a selection by the preferred order, then by option order', () => {
    const options = normalizeProductOptions(['a', 'b', 'c', 'd'].map((value) => ({ value })))
    const selected = new Set(['a', 'c', 'd'])
    expect(orderedSelection(selected, options)).toEqual(['a', 'c', 'd'])
    expect(orderedSelection(selected, options, ['d', 'x', 'd', 'b'])).toEqual(['d', 'a', 'c'])
    expect(optionLabel('zz', options)).toBe('zz')
  })

  it.each([['16:9', '1:1'], [' 9:16 ', '9:16'], ['3:4', '3:4'], [undefined, '1:1']])('normalises ratio %j to %s', (ratio, normal) => {
    expect(normalizeRatio(ratio)).toBe(normal)
  })

  it('recognises seedream models and selling platforms', () => {
    expect(isSeedreamModel(' Doubao-SeeDream-4 ')).toBe(true)
    expect(isSeedreamModel('flux')).toBe(false)
    expect(sellingPlatformLabel(' tmall ')).toBe('天猫')
    expect(sellingPlatformLabel('etsy')).toBe('etsy')
    expect(sellingPlatformLabel('  ')).toBe('淘宝')
  })

  it('splits selling points and sanitises their names', () => {
    expect(splitSellingPoints(' light；；strong; cheap ;')).toEqual(['light', 'strong', 'cheap'])
    const long = `a/b${'x'.repeat(57)}`
    expect(sanitizeSellingPointName(long)).toBe(`a_b${'x'.repeat(45)}`)
    expect(sanitizeSellingPointName('  ')).toBe('卖点')
    expect(sanitizeSellingPointName('a:b*c?"<>|')).toBe('a_b_c_____')
  })

  it('builds result file stems from the catalogue texts', () => {
    const stems = { short: 'Detail', fullPageStem: 'Detail_full_page', screenUnit: 'screens' }
    expect(detailScreenStem(stems, 2, ' Size ')).toBe('Detail_2_Size')
    expect(detailScreenStem(stems, 2)).toBe('Detail_2_2')
    expect(detailSingleStem(stems)).toBe('Detail_Detail')
    expect(detailFullPageStem(stems, 5)).toBe('Detail_full_page_5screens')
    expect(marketingContentFileName(t, '')).toBe('Content asset_asset')
    expect(contentEraseStem(t, ' shoe ')).toBe('shoe_content erased')
    expect(contentEraseStem(t)).toBe('image_content erased')
  })

  it.each([
    ['爆款视频复刻', 'Viral video replica'],
    [' 口播带货视频 ', 'Spoken commerce video'],
    ['影片商品精準替換', 'Precise video product replace'],
    ['Remplacement du sujet vidéo', 'Video subject replace'],
    ['Main image', 'Main image'],
    ['  ', undefined],
    [42, undefined],
  ])('shows the feature name %j as %j', (stored, shown) => {
    expect(videoFeatureLabel(stored, t)).toBe(shown)
  })
})
