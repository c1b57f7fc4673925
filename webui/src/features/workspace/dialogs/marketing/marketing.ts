// The marketing content and ad dialogs: what tells the twins apart, the
// prompt picked from an answer, the estimate, the checks in their order and
// one input per asset type.
import {
  advertisingPlatforms,
  defaultAdvertisingPlatform,
  defaultMarketingContentPlatform,
  featureProductTypes,
  marketingAdFileName,
  marketingContentFileName,
  marketingContentPlatforms,
  productOptionKeys,
  type Platform,
} from '../../../../shared/features/vocabulary'
import type { FormOption } from '../../../../shared/forms/taskFormState'
import type { JsonObject, ProductPointsRuleRow } from '../../../../shared/ipc/types'
import { buildMarketingImageInput } from '../../../../shared/points/cloudInputs'
import { pointsPerTask } from '../../../../shared/points/pointsRules'
import { itemGroupChecks, safeFileStem } from '../kit/submitSteps'

// The marketing dialogs' texts, named here: their keys are only numbered.
export const texts = {
  loginRequired: 'productWorkspace.auto.k92',
  configNotLoaded: 'productWorkspace.auto.k63',
  promptsMissing: 'productWorkspace.auto.k89',
  noSelection: 'productWorkspace.auto.k103',
  environmentUnchecked: 'productWorkspace.auto.k49',
  notReady: 'productWorkspace.auto.k78',
  promptGenerated: 'productWorkspace.auto.k36',
  nothingToPrompt: 'productWorkspace.auto.k104',
  referenceHint: 'productWorkspace.auto.k21',
}

type Translate = (key: string, params?: Record<string, unknown>) => string

export const marketingType = featureProductTypes.marketingAdImageGenerate

export interface MarketingDialogRecord {
  titleKey: string
  optionKey: string
  defaultSectionKey: string
  platformLabelKey: string
  platforms: Platform[]
  defaultPlatform: string
  // The flag the prompt command receives as true.
  ruleFlag: 'marketingContentTypeRules' | 'marketingAdPlatformTypeRules'
  fileStem: (t: Translate, label: string) => string
  successKey: string
}

export const marketingContentRecord: MarketingDialogRecord = {
  titleKey: 'productWorkspace.shared.marketingContentGeneration',
  optionKey: productOptionKeys.marketingContentTypes,
  defaultSectionKey: 'productWorkspace.shared.materialTypeSelect',
  platformLabelKey: 'productWorkspace.shared.usagePlatform',
  platforms: marketingContentPlatforms,
  defaultPlatform: defaultMarketingContentPlatform,
  ruleFlag: 'marketingContentTypeRules',
  fileStem: marketingContentFileName,
  successKey: 'productWorkspace.shared.contentTasksCreated',
}

export const marketingAdRecord: MarketingDialogRecord = {
  titleKey: 'productWorkspace.shared.marketingAdGeneration',
  optionKey: productOptionKeys.adContentTypes,
  defaultSectionKey: 'productWorkspace.shared.adMaterialTypeSelect',
  platformLabelKey: 'productWorkspace.shared.adPlatform',
  platforms: advertisingPlatforms,
  defaultPlatform: defaultAdvertisingPlatform,
  ruleFlag: 'marketingAdPlatformTypeRules',
  fileStem: marketingAdFileName,
  successKey: 'productWorkspace.shared.adTasksCreated',
}

export const marketingRatioFallback: FormOption[] = ['1:1', '3:4', '4:5', '9:16', '16:9'].map((ratio) => ({ value: ratio, label: ratio }))
export const marketingInitialRatio = '3:4'

// The trimmed choice (the default when empty) when it is one of the list's
// ids, else the default.
export function marketingPlatform(record: MarketingDialogRecord, choice: string): string {
  const wanted = choice.trim() || record.defaultPlatform
  return record.platforms.some((platform) => platform.id === wanted) ? wanted : record.defaultPlatform
}

// A prompt answer with nothing usable; shown as the generic failure text.
export class NoPromptError extends Error {
  constructor() {
    super('')
  }
}

const trimmedText = (value: unknown) => (typeof value === 'string' ? value.trim() : '')

// The prompt of `type` in a prompt-set answer, else its first non-empty one.
export function pickMarketingPrompt(answer: JsonObject | null | undefined, type: string): string {
  const prompts = answer?.mainPrompts
  const map = typeof prompts === 'object' && prompts !== null && !Array.isArray(prompts) ? (prompts as JsonObject) : {}
  const own = trimmedText(map[type])
  if (own) return own
  const other = Object.values(map).map(trimmedText).find(Boolean)
  if (other) return other
  throw new NoPromptError()
}

// A failed request is sent once more; the second result is final.
export async function withOneRetry<T>(request: () => Promise<T>): Promise<T> {
  try {
    return await request()
  } catch {
    return request()
  }
}

export interface MarketingChoices {
  model: string
  language: string
  ratio: string
}

// The price of one picture.
export const marketingPoints = (rules: readonly ProductPointsRuleRow[], c: MarketingChoices) =>
  pointsPerTask(rules, marketingType, c.model, { generation_language: c.language, aspect_ratio: c.ratio })

export const marketingChecks = itemGroupChecks({
  token: texts.loginRequired,
  definition: texts.configNotLoaded,
  content: texts.promptsMissing,
  selection: texts.noSelection,
})

export const marketingReadinessKeys = { failedKey: texts.environmentUnchecked, notReadyKey: texts.notReady }

// The caption of the type at `index`: its label, else "Material n".
export const marketingCaption = (t: Translate, label: string, index: number) =>
  label.trim() || t('productWorkspace.shared.materialFallback', { index: index + 1 })

export interface MarketingInputOptions extends MarketingChoices {
  record: MarketingDialogRecord
  t: Translate
  picture: string
  label: string
  prompt: string
  reference: string
  productDirPath: string
  extraPaths: string[]
}

// The platform only shapes the prompts; it is not part of the input.
export function marketingTaskInput(o: MarketingInputOptions): JsonObject {
  return buildMarketingImageInput({
    productImagePath: o.picture,
    outputDir: o.productDirPath,
    modelKey: o.model,
    generationLanguage: o.language,
    aspectRatio: o.ratio,
    prompt: o.prompt,
    customBaseName: safeFileStem(o.record.fileStem(o.t, o.label), o.record.fileStem(o.t, '')),
    referencePath: o.reference,
    extraProductImagePaths: o.extraPaths,
  })
}
