// The detail image task: screen ratios, the points estimate, the prompt
// answers it accepts, its checks in their order and its task inputs.
import {
  buildDetailLongImagePrompt,
  buildDetailScreenPrompt,
  detailFullPageStem,
  detailScreenStem,
  detailSingleStem,
  featureProductTypes,
  isSeedreamModel,
  mainImageStem,
  sellingPlatformLabel,
  type DetailStems,
} from '../../../../shared/features/vocabulary'
import type { FormOption } from '../../../../shared/forms/taskFormState'
import type { JsonObject, ProductPointsRuleRow } from '../../../../shared/ipc/types'
import { buildProductImageInput } from '../../../../shared/points/cloudInputs'
import { findPointsRule, pointsPerTask, ruleHasParam } from '../../../../shared/points/pointsRules'
import { readinessStep, safeFileStem, type Check } from '../kit/submitSteps'

// The detail image dialog's texts, named here: their keys are only numbered.
export const texts = {
  configNotLoaded: 'productWorkspace.auto.k57',
  screensIncomplete: 'productWorkspace.auto.k100',
  environmentUnchecked: 'productWorkspace.auto.k50',
  noPlan: 'productWorkspace.auto.k68',
  noScreens: 'productWorkspace.auto.k53',
  legacyPrompt: 'productWorkspace.auto.k7',
  noStructuredPrompts: 'productWorkspace.auto.k70',
  noSingleScreen: 'productWorkspace.auto.k69',
  createFailed: 'productWorkspace.auto.k14',
  noRatio: 'productWorkspace.auto.k54',
}

export const detailImageType = featureProductTypes.productDetailImage
export const defaultDetailModel = 'doubao-seedream-5.0-lite'
const preferredScreenRatio = '3:4'
const screenCountKey = 'detail_screen_count'

// A selected screen's ratio: none without ratio options, else the stored one
// when offered, else 3:4 when offered, else the first option.
export function screenRatioOf(stored: string | undefined, ratioOptions: readonly FormOption[]): string {
  if (ratioOptions.length === 0) return ''
  const offered = (value: string | undefined) => value !== undefined && ratioOptions.some((option) => option.value === value)
  if (offered(stored)) return stored as string
  return offered(preferredScreenRatio) ? preferredScreenRatio : ratioOptions[0].value
}

// The stored ratios of the selected screens by that rule; the same object
// when nothing changes.
export function normalizedScreenRatios(
  ratios: Readonly<Record<string, string>>,
  selected: readonly string[],
  ratioOptions: readonly FormOption[],
): Readonly<Record<string, string>> {
  const next: Record<string, string> = {}
  for (const value of selected) next[value] = screenRatioOf(ratios[value], ratioOptions)
  const same = Object.keys(ratios).length === selected.length && selected.every((value) => ratios[value] === next[value])
  return same ? ratios : next
}

export interface DetailEstimateOptions {
  rules: readonly ProductPointsRuleRow[]
  model: string
  platform: string
  language: string
  // The ratio of each ordered screen.
  screenRatios: readonly string[]
}

// Every screen priced at its own ratio, counted as one screen where the rule
// prices the screen count.
export function detailPointsEstimate(o: DetailEstimateOptions): number {
  if (o.screenRatios.length === 0) return 0
  const counted = ruleHasParam(findPointsRule(o.rules, detailImageType, o.model), screenCountKey)
  const sum = o.screenRatios.reduce(
    (total, ratio) =>
      total +
      pointsPerTask(o.rules, detailImageType, o.model, {
        platform_id: o.platform,
        image_text_language: o.language,
        image_ratio: ratio,
        ...(counted ? { [screenCountKey]: 1 } : {}),
      }),
    0,
  )
  return Math.round(sum)
}

// A single-screen answer: the trimmed prompt when it is for position
// `position` of the sent order and that position holds `value`.
export function acceptedScreenPrompt(answer: unknown, position: number, value: string, order: readonly string[]): string | undefined {
  const record = (typeof answer === 'object' && answer !== null ? answer : {}) as Record<string, unknown>
  if (record.screenIndex !== position) return undefined
  const prompt = typeof record.screenPrompt === 'string' ? record.screenPrompt.trim() : ''
  if (!prompt || order[position] !== value) return undefined
  return prompt
}

export interface DetailSubmitContext {
  token: string
  definitionLoaded: boolean
  complete: boolean
  picture: string
  screenCount: number
  points: number
  balance: number
}

type DetailCheck = 'token' | 'definition' | 'content' | 'picture' | 'screens' | 'points'

export const detailChecks: Record<DetailCheck, Check<DetailSubmitContext>> = {
  token: (c) => (c.token ? undefined : { key: 'productWorkspace.shared.loginRequiredDetail' }),
  definition: (c) => (c.definitionLoaded ? undefined : { key: texts.configNotLoaded }),
  content: (c) => (c.complete ? undefined : { key: texts.screensIncomplete }),
  picture: (c) => (c.picture ? undefined : { key: 'productWorkspace.shared.missingProductImage' }),
  screens: (c) => (c.screenCount > 0 ? undefined : { key: 'productWorkspace.shared.selectAtLeastOneScreen' }),
  points: (c) =>
    c.points > c.balance ? { key: 'productWorkspace.shared.insufficientPoints', params: { cost: c.points, balance: c.balance } } : undefined,
}

export const detailCheckOrder = ['token', 'definition', 'content', 'picture', 'screens', readinessStep, 'points'] as const

export const detailReadinessKeys = { failedKey: texts.environmentUnchecked, notReadyKey: 'productWorkspace.shared.detailNotReady' }

// Complete: a screen, a design, and a prompt for every selected screen.
export function detailContentComplete(design: string, ordered: readonly string[], prompts: Readonly<Record<string, string>>): boolean {
  return ordered.length > 0 && design.trim() !== '' && ordered.every((value) => (prompts[value] ?? '').trim() !== '')
}

export interface DetailScreen {
  label: string
  prompt: string
  // Empty when the definition offers no ratios.
  ratio: string
}

export interface DetailTaskOptions {
  picture: string
  productDirPath: string
  platform: string
  model: string
  language: string
  outputRatio: string
  design: string
  reference: string
  extraPictures: string[]
  stems: DetailStems
  screens: DetailScreen[]
}

const baseOf = (o: DetailTaskOptions) => ({
  productImagePath: o.picture,
  outputDir: o.productDirPath,
  platformId: o.platform,
  modelKey: o.model,
  language: o.language,
  imageKind: 'detail' as const,
  referencePath: o.reference,
  extraProductImagePaths: o.extraPictures,
})

const stemOf = (stem: string, stems: DetailStems) => safeFileStem(stem, mainImageStem(stems.short))

// One task per screen, each drawn at its own ratio.
export function multiScreenInputs(o: DetailTaskOptions): JsonObject[] {
  const platformLabel = sellingPlatformLabel(o.platform)
  return o.screens.map((screen, index) =>
    buildProductImageInput({
      ...baseOf(o),
      imageRatio: screen.ratio || o.outputRatio,
      prompt: buildDetailScreenPrompt({
        platformDisplayName: platformLabel,
        unifiedDesignBody: o.design,
        screenIndexZeroBased: index,
        screenBody: screen.prompt,
        screenLabel: screen.label,
      }),
      customBaseName: stemOf(detailScreenStem(o.stems, index + 1, screen.label), o.stems),
      detailScreenCount: 1,
      detailMultiScreen: true,
    }),
  )
}

// One task drawing every screen into one long picture.
export function singleOutputInput(o: DetailTaskOptions): JsonObject {
  const count = o.screens.length
  return buildProductImageInput({
    ...baseOf(o),
    imageRatio: o.outputRatio,
    prompt: buildDetailLongImagePrompt({
      platformDisplayName: sellingPlatformLabel(o.platform),
      unifiedDesignBody: o.design,
      screenBodiesOrdered: o.screens.map((screen) => screen.prompt),
    }),
    customBaseName: stemOf(count > 1 ? detailFullPageStem(o.stems, count) : detailSingleStem(o.stems, o.screens[0]?.label), o.stems),
    detailScreenCount: count,
    detailVerticalStitch: count > 1 && isSeedreamModel(o.model),
  })
}
