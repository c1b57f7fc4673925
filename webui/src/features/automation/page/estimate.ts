// Points price of one source image under an automation configuration: each
// switched-on node priced with the priced fields it submits.
import type { JsonObject, ProductPointsRuleRow } from '../../../shared/ipc/types'
import { featureProductTypes } from '../../../shared/features/vocabulary'
import { pointsPerTask } from '../../../shared/points/pointsRules'
import type { WorkflowAutomationConfig, WorkflowSelectionMode } from '../model'
import type { WorkflowProductDefinitions } from '../engine/deps'
import { detailImageRatioOptions, maxCount, minCount, videoDurationSeconds } from './dialogSettings'

// A switched-on section that cannot be priced.
const unpriceable = Symbol('unpriceable')

function selectionCount(mode: WorkflowSelectionMode, smartCount: number | undefined, ticked: unknown[] | undefined): number {
  if (mode === 'smart') return Math.min(maxCount, Math.max(minCount, smartCount ?? 1))
  return ticked?.length ?? 0
}

function conversionCount(value: unknown): number {
  const rounded = typeof value === 'number' && Number.isFinite(value) ? Math.round(value) : 1
  return Math.min(maxCount, Math.max(minCount, rounded))
}

export function estimateWorkflowAutomationPoints(
  config: WorkflowAutomationConfig,
  products: WorkflowProductDefinitions,
  rules: readonly ProductPointsRuleRow[],
): number | null {
  const price = (productType: string, modelKey: string, params: JsonObject) =>
    pointsPerTask(rules, productType, modelKey, { model_key: modelKey, ...params })

  const sections: (() => number | typeof unpriceable)[] = [
    () => {
      const s = config.mainImage
      if (!s) return 0
      if (!products.main_image) return unpriceable
      const count = selectionCount(s.mode, s.smartCount, s.mainTypeValues)
      if (count === 0) return unpriceable
      const params = { platform_id: s.platformId, image_text_language: s.language, image_ratio: s.imageRatio, image_kind: 'main' }
      return count * price(featureProductTypes.productSetImage, s.modelKey, params)
    },
    () => {
      const s = config.detailImage
      if (!s) return 0
      const product = products.detail_image
      if (!product) return unpriceable
      const count = selectionCount(s.mode, s.smartCount, s.detailTypeValues)
      if (count === 0) return unpriceable
      const ratios = detailImageRatioOptions(product, s.modelKey).map((option) => option.value)
      const ratio =
        ratios.length === 0 || ratios.includes(s.unifiedImageRatio)
          ? s.unifiedImageRatio
          : ratios.includes('3:4')
            ? '3:4'
            : ratios[0]
      // Whole page or a task per screen, each screen costs the same.
      const params = { platform_id: s.platformId, image_text_language: s.language, image_ratio: ratio, image_kind: 'detail', detail_screen_count: 1 }
      return count * price(featureProductTypes.productDetailImage, s.modelKey, params)
    },
    () => {
      const s = config.sellingPointConversion
      if (!s) return 0
      if (!products.selling_point_conversion) return unpriceable
      const params = { platform_id: s.platformId, generation_language: s.generationLanguage, aspect_ratio: s.aspectRatio }
      return conversionCount(s.conversionCount) * price(featureProductTypes.sellingPointConversionImage, s.modelKey, params)
    },
    () => {
      const s = config.amazonAPlus
      if (!s) return 0
      if (!products.amazon_a_plus) return unpriceable
      const params = { image_text_language: s.language, aspect_ratio: s.aspectRatio, image_kind: 'detail' }
      return price(featureProductTypes.amazonAPlusImage, s.modelKey, params)
    },
    () => {
      const s = config.mainProductVideo
      if (!s) return 0
      if (!products.main_product_video || (s.compositionModuleValues ?? []).length === 0) return unpriceable
      const duration = videoDurationSeconds(s.durationSeconds ?? 0, s.modelKey, 5)
      return price(featureProductTypes.productImageVideo, s.modelKey, {
        generation_language: s.generationLanguage,
        resolution: s.resolution,
        ratio: s.ratio,
        duration,
        narration_enabled: s.narrationEnabled,
        subtitles_enabled: s.subtitlesEnabled,
      })
    },
    () => {
      const s = config.spokenCommerceVideo
      if (!s) return 0
      if (!products.spoken_commerce_video) return unpriceable
      const duration = videoDurationSeconds(s.durationSeconds ?? 0, s.modelKey, 10)
      return price(featureProductTypes.spokenCommerceVideo, s.modelKey, {
        model_gender: s.modelGender,
        model_skin_tone: s.modelSkinTone,
        model_age_stage: s.modelAgeStage,
        model_race: s.modelRace,
        generation_language: s.generationLanguage,
        resolution: s.resolution,
        ratio: s.ratio,
        duration,
      })
    },
  ]

  // A switched-on node that cannot be priced yet leaves the price unknown.
  let total = 0
  for (const section of sections) {
    const points = section()
    if (points === unpriceable) return null
    total += points
  }
  return Math.round(total)
}
