// Names and texts the feature dialogs share: product types, option-list keys,
// platforms, detail-page prompts, result file stems and video feature names.
import { featureNameFiles } from '../i18n/catalogues'
import { supportedLocales } from '../i18n/locales'

type Translate = (key: string) => string

export const featureProductTypes = {
  productSetImage: 'cloud.product_set_image',
  productDetailImage: 'cloud.product_detail_image',
  amazonAPlusImage: 'cloud.amazon_a_plus_image',
  ecomRemoveBackground: 'cloud.ecom_remove_background',
  ecomImageAngleAdjust: 'cloud.ecom_image_angle_adjust',
  imageTranslate: 'cloud.image_translate',
  sellingPointConversionImage: 'cloud.selling_point_conversion_image',
  marketingAdImageGenerate: 'cloud.marketing_ad_image_generate',
  imageTextEdit: 'cloud.image_text_edit',
  imageFreeEdit: 'cloud.image_free_edit',
  productImageEnhance: 'cloud.product_image_enhance',
  productSceneImage: 'cloud.product_scene_image',
  imageSameStyle: 'cloud.image_same_style',
  videoSameStyle: 'cloud.video_same_style',
  ecomModelDisplayImage: 'cloud.ecom_model_display_image',
  productImageVideo: 'cloud.product_image_video',
  videoProductReplace: 'cloud.video_product_replace',
  videoProductReplacePreAnalysis: 'cloud.video_product_replace_pre_analysis',
  videoProductReplacePreciseAnalysis: 'cloud.video_product_replace_precise_analysis',
  spokenCommerceVideo: 'cloud.spoken_commerce_video',
  videoScriptStoryboard: 'cloud.video_script_storyboard',
  storyboardToVideo: 'cloud.storyboard_to_video',
  modelGenerate: 'cloud.model_generate',
  sceneGenerate: 'cloud.scene_generate',
  contentErase: 'cloud.content_erase',
  contentReplace: 'cloud.content_replace',
  batchVariantReplace: 'cloud.batch_variant_replace',
  batchColorReplace: 'cloud.batch_color_replace',
} as const

export const productOptionKeys = {
  mainImageTypes: 'main_image_types',
  detailImageTypes: 'detail_image_types',
  mainVideoTypes: 'main_video_types',
  amazonAPlusModules: 'amazon_a_plus_modules',
  marketingContentTypes: 'marketing_content_types',
  adContentTypes: 'ad_content_types',
} as const

export interface Platform {
  id: string
  label: string
}

export const marketingContentPlatforms: Platform[] = [
  { id: 'xiaohongshu', label: '小红书' },
  { id: 'douyin_graphic', label: '抖音图文' },
  { id: 'zhihu_goods', label: '知乎好物' },
  { id: 'instagram', label: 'Instagram' },
  { id: 'pinterest', label: 'Pinterest' },
  { id: 'snapchat', label: 'Snapchat' },
  { id: 'lemon8', label: 'Lemon8' },
  { id: 'reddit', label: 'Reddit' },
]
export const defaultMarketingContentPlatform = 'xiaohongshu'

export const advertisingPlatforms: Platform[] = [
  { id: 'xiaohongshu_feed_ad', label: '小红书信息流广告' },
  { id: 'douyin_feed_ad', label: '抖音信息流广告' },
  { id: 'wechat_moments_ad', label: '微信朋友圈广告' },
  { id: 'baidu_search_ad', label: '百度搜索广告' },
  { id: 'google_ads', label: 'Google Ads' },
  { id: 'bing_search', label: 'Bing搜索' },
  { id: 'facebook_feed', label: 'Facebook Feed' },
  { id: 'instagram_feed_reels', label: 'Instagram Feed/Reels' },
  { id: 'tiktok_ads', label: 'TikTok Ads' },
  { id: 'youtube_ads', label: 'Youtube Ads' },
]
export const defaultAdvertisingPlatform = 'xiaohongshu_feed_ad'

export const sellingPlatforms: Platform[] = [
  { id: 'amazon', label: 'Amazon' },
  { id: 'shopee', label: 'Shopee' },
  { id: 'ozon', label: 'Ozon' },
  { id: 'ebay', label: 'eBay' },
  { id: 'temu', label: 'Temu' },
  { id: 'shein', label: 'SHEIN' },
  { id: 'tiktok_shop', label: 'TikTok Shop' },
  { id: 'pinduoduo', label: '拼多多' },
  { id: 'taobao', label: '淘宝' },
  { id: 'tmall', label: '天猫' },
  { id: 'douyin', label: '抖音' },
]
export const defaultSellingPlatform = 'taobao'

export const imageRatios = ['1:1', '3:4', '9:16'] as const
export const extraImageExtensions = ['png', 'jpg', 'jpeg', 'webp', 'bmp']
export const extraImageMaxFileSize = 10485760
export const referencePrompt = '保持产品图产品，参照参考图生成，不要使用参考图的产品'

export function normalizeRatio(text: unknown): string {
  const trimmed = typeof text === 'string' ? text.trim() : ''
  return trimmed === '3:4' || trimmed === '9:16' ? trimmed : '1:1'
}

export function isSeedreamModel(modelKey: unknown): boolean {
  return typeof modelKey === 'string' && modelKey.trim().toLowerCase().includes('seedream')
}

export interface ProductOption {
  label: string
  value: string
  category?: string
}

const trimmedText = (value: unknown) => (typeof value === 'string' ? value.trim() : '')

export function normalizeProductOptions(options: unknown): ProductOption[] {
  if (!Array.isArray(options)) return []
  const result: ProductOption[] = []
  for (const option of options) {
    const record = (typeof option === 'object' && option !== null ? option : {}) as Record<string, unknown>
    const rawValue = trimmedText(record.value)
    const label = trimmedText(record.label) || rawValue
    const value = rawValue || label
    if (!value) continue
    const category = [record.category, record.Category, record['类目']].map(trimmedText).find(Boolean)
    result.push(category ? { label, value, category } : { label, value })
  }
  return result
}

export function groupOptionsByCategory(options: ProductOption[]): { category: string; options: ProductOption[] }[] {
  const groups = new Map<string, ProductOption[]>()
  for (const option of options) {
    const category = option.category?.trim() || '其他'
    const group = groups.get(category)
    if (group) group.push(option)
    else groups.set(category, [option])
  }
  return [...groups].map(([category, list]) => ({ category, options: list }))
}

export function orderedSelection(selected: ReadonlySet<string>, options: ProductOption[], preferredOrder?: string[]): string[] {
  const offered = options.map((o) => o.value)
  if (!preferredOrder) return offered.filter((v) => selected.has(v))
  const first = [...new Set(preferredOrder)].filter((v) => selected.has(v) && offered.includes(v))
  return [...first, ...offered.filter((v) => selected.has(v) && !first.includes(v))]
}

export function optionLabel(value: string, options: ProductOption[]): string {
  return options.find((o) => o.value === value)?.label ?? value
}

const platformName = (name: unknown) => trimmedText(name) || '淘宝'

const longImageRequirement =
  '【强制要求】1.整体保持一致风格色调，各屏从上到下按顺序依次排列，每屏占满宽度，各屏之间不可并列呈现。每屏的画面比例自由安排，没有特别限制。 2.严格按照各屏内容，有多少屏就生成多少张图片 3.各屏内容呈现不要出现挤压在中间，左右视觉边距过大的情况，视觉上各屏内容至少占到宽度75%以上。4.分屏只是一种画面内容的表达，最终生成的时候各屏无需有区域划分的体现，各屏画面间自然过渡，无边界感。5.各屏名称不要体现在画面上。画面标注文字的时候不要出现【】前缀，只要具体内容即可。'
const singleScreenRequirement =
  '【强制要求】1.须与上方统一设计中的通栏背景、整体风格保持一致。2.画面主体占满画布宽度，内容层次清晰，避免过度留白导致主体挤在中间；视觉上主要内容至少占到宽度约 75% 以上。3.本屏为独立成图，勿预留相邻屏的分割线或画幅拼接示意。'

export function buildDetailLongImagePrompt(a: {
  platformDisplayName?: string
  unifiedDesignBody: string
  screenBodiesOrdered: string[]
}): string {
  const screens = a.screenBodiesOrdered.map((body, i) => `第${i + 1}屏：${trimmedText(body)}`).join(' ')
  return [
    `根据以下要求分屏生成符合${platformName(a.platformDisplayName)}（电商平台）使用的电商详情页长图。`,
    trimmedText(a.unifiedDesignBody),
    `【各屏内容】${screens}`,
    longImageRequirement,
  ].join('\n')
}

export function detailScreenTitle(index: number, label?: string): string {
  const name = trimmedText(label)
  return name ? `第${index + 1}屏（${name}）` : `第${index + 1}屏`
}

export function buildDetailScreenPrompt(a: {
  platformDisplayName?: string
  unifiedDesignBody: string
  screenIndexZeroBased: number
  screenBody: string
  screenLabel?: string
}): string {
  return [
    `根据以下要求生成符合${platformName(a.platformDisplayName)}（电商平台）使用的电商详情页单屏画面（本次仅输出一张图，勿输出多图拼接）。`,
    trimmedText(a.unifiedDesignBody),
    `【本屏内容】${detailScreenTitle(a.screenIndexZeroBased, a.screenLabel)}：${trimmedText(a.screenBody)}`,
    singleScreenRequirement,
  ].join('\n')
}

export type DetailPrompts = { kind: 'structured'; unified: string; screens: string[] } | { kind: 'whole'; prompt: string }

// A product-set prompt answer for `screenCount` detail screens: the unified
// design with one prompt per screen, else the single whole-page prompt.
export function readDetailPrompts(reply: unknown, screenCount: number): DetailPrompts | undefined {
  const record = (typeof reply === 'object' && reply !== null ? reply : {}) as Record<string, unknown>
  const unified = trimmedText(record.detailUnifiedDesign)
  const screens = record.detailScreenPrompts
  if (unified && Array.isArray(screens) && screens.length === screenCount) {
    return { kind: 'structured', unified, screens: screens.map((p) => (typeof p === 'string' ? p : '')) }
  }
  const whole = trimmedText(record.detailPrompt)
  return whole ? { kind: 'whole', prompt: whole } : undefined
}

export function sellingPlatformLabel(id: unknown): string {
  const key = trimmedText(id)
  return sellingPlatforms.find((p) => p.id === key)?.label ?? (key || '淘宝')
}

export function splitSellingPoints(text: unknown): string[] {
  return trimmedText(text)
    .split(/[；;]+/)
    .map((part) => part.trim())
    .filter(Boolean)
}

export function sanitizeSellingPointName(text: unknown, fallback = '卖点'): string {
  const cut = [...trimmedText(text)].slice(0, 48).join('')
  const safe = cut.replace(/[/\\:?*"<>|]/g, '_')
  return safe || fallback
}

// File stems: every result goes through mainImageStem.
export function mainImageStem(text: unknown): string {
  return trimmedText(text) || '主图'
}

export interface DetailStems {
  short: string
  fullPageStem: string
  screenUnit: string
}

export function detailStems(t: Translate): DetailStems {
  return {
    short: t('productWorkspace.shared.detailImageShort'),
    fullPageStem: t('productWorkspace.shared.detailImageFullPageFileStem'),
    screenUnit: t('productWorkspace.shared.detailImageScreenUnit'),
  }
}

export function detailScreenStem(stems: DetailStems, index: number, label?: string): string {
  return mainImageStem(`${stems.short}_${index}_${trimmedText(label) || index}`)
}

export function detailSingleStem(stems: DetailStems, label?: string): string {
  return mainImageStem(`${stems.short}_${trimmedText(label) || stems.short}`)
}

export function detailFullPageStem(stems: DetailStems, count: number): string {
  return mainImageStem(`${stems.fullPageStem}_${count}${stems.screenUnit}`)
}

const shared = (key: string) => `productWorkspace.shared.${key}`

export function marketingContentFileName(t: Translate, name?: string): string {
  return mainImageStem(t(shared('marketingContentFilePrefix')) + (trimmedText(name) || t(shared('marketingMaterialFileFallback'))))
}

export function marketingAdFileName(t: Translate, name?: string): string {
  return mainImageStem(t(shared('marketingAdPlatformFilePrefix')) + (trimmedText(name) || t(shared('marketingMaterialFileFallback'))))
}

export type BrushEditSuffixKey =
  | 'contentEraseFileSuffix'
  | 'contentReplaceFileSuffix'
  | 'removeBackgroundFileSuffix'
  | 'imageEnhanceFileSuffix'
  | 'angleAdjustFileSuffix'
  | 'imageTranslateFileSuffix'
  | 'textEditFileSuffix'
  | 'freeEditFileSuffix'

export function brushEditResultStem(t: Translate, stem: string | undefined, suffixKey: BrushEditSuffixKey): string {
  return mainImageStem((trimmedText(stem) || t(shared('brushEditImageStemFallback'))) + t(shared(suffixKey)))
}

const brushEditStem = (suffixKey: BrushEditSuffixKey) => (t: Translate, stem?: string) => brushEditResultStem(t, stem, suffixKey)
export const contentEraseStem = brushEditStem('contentEraseFileSuffix')
export const contentReplaceStem = brushEditStem('contentReplaceFileSuffix')
export const removeBackgroundStem = brushEditStem('removeBackgroundFileSuffix')
export const imageEnhanceStem = brushEditStem('imageEnhanceFileSuffix')
export const angleAdjustStem = brushEditStem('angleAdjustFileSuffix')
export const imageTranslateStem = brushEditStem('imageTranslateFileSuffix')
export const textEditStem = brushEditStem('textEditFileSuffix')
export const freeEditStem = brushEditStem('freeEditFileSuffix')

export function videoSegmentNameTemplate(t: Translate): string {
  return t(shared('videoSplit15sSegmentNameTemplate'))
}

// Video features as (fixed Chinese name, catalogue key), in matching order.
const videoFeatures: [string, string][] = [
  ['口播带货视频', 'spokenCommerceVideo'],
  ['视频主体替换', 'videoProductReplace'],
  ['视频商品精准替换', 'videoProductPreciseReplace'],
  ['爆款视频复刻', 'viralVideoReplica'],
]

function featureLabelsInAllLanguages(key: string): string[] {
  return supportedLocales.map((code) => {
    const names = featureNameFiles[`./featureNames/${code}.json`]
    const features = (names?.productWorkspace as Record<string, Record<string, string>> | undefined)?.features
    return features?.[key] ?? ''
  })
}

function namesFeature(text: string, chinese: string, key: string): boolean {
  return text === chinese || featureLabelsInAllLanguages(key).includes(text)
}

export const isSpokenCommerceVideoName = (text: string) => namesFeature(text.trim(), ...videoFeatures[0])
export const isVideoProductReplaceName = (text: string) => namesFeature(text.trim(), ...videoFeatures[1])
export const isVideoProductPreciseReplaceName = (text: string) => namesFeature(text.trim(), ...videoFeatures[2])
export const isViralVideoReplicaName = (text: string) => namesFeature(text.trim(), ...videoFeatures[3])

export function videoFeatureLabel(text: unknown, t: Translate): string | undefined {
  if (typeof text !== 'string' || !text.trim()) return undefined
  const trimmed = text.trim()
  const hit = videoFeatures.find(([chinese, key]) => namesFeature(trimmed, chinese, key))
  return hit ? t(`productWorkspace.features.${hit[1]}`) : text
}

// The fast video model takes 4 to 10 seconds, every other model 4 to 15.
export const fastVideoModel = 'vidu-q2-pro-fast'

export function videoDurationBounds(modelKey: string): [number, number] {
  return modelKey === fastVideoModel ? [4, 10] : [4, 15]
}
