// The product set: one main image per chosen type. Its checks in their order,
// the prompt request of one type, the estimate and the task inputs.
import { featureProductTypes, mainImageStem, optionLabel, type ProductOption } from '../../../../shared/features/vocabulary'
import type { JsonObject, ProductPointsRuleRow } from '../../../../shared/ipc/types'
import { buildProductImageInput } from '../../../../shared/points/cloudInputs'
import { pointsPerTask } from '../../../../shared/points/pointsRules'
import { readinessStep, safeFileStem, type Check } from '../kit/submitSteps'

// The product set dialog's texts, named here: their keys are only numbered.
export const texts = {
  environmentUnchecked: 'productWorkspace.auto.k47',
  promptsGenerated: 'productWorkspace.auto.k31',
  promptGenerated: 'productWorkspace.auto.k35',
  noTypes: 'productWorkspace.auto.k52',
}

export const productSetType = featureProductTypes.productSetImage

export interface ProductSetChoices {
  platform: string
  model: string
  language: string
  ratio: string
}

export interface ProductSetEstimate {
  per: number
  count: number
  total: number
}

// One image's price times the number of types.
export function productSetEstimate(rules: readonly ProductPointsRuleRow[], c: ProductSetChoices, count: number): ProductSetEstimate {
  const per = pointsPerTask(rules, productSetType, c.model, {
    platform_id: c.platform,
    image_text_language: c.language,
    image_ratio: c.ratio,
  })
  return { per, count, total: per * count }
}

// Every type chosen and each with a prompt.
export function productSetComplete(ordered: readonly string[], prompts: Readonly<Record<string, string>>): boolean {
  return ordered.length > 0 && ordered.every((value) => (prompts[value] ?? '').trim() !== '')
}

export interface ProductSetSubmitContext {
  token: string
  definitionLoaded: boolean
  complete: boolean
  picture: string
  count: number
  estimate: ProductSetEstimate
  balance: number
}

type ProductSetCheck = 'token' | 'definition' | 'content' | 'picture' | 'selection' | 'points'

export const productSetChecks: Record<ProductSetCheck, Check<ProductSetSubmitContext>> = {
  token: (c) => (c.token ? undefined : { key: 'productWorkspace.shared.loginRequiredMainSet' }),
  definition: (c) => (c.definitionLoaded ? undefined : { key: 'productWorkspace.shared.mainSetConfigMissing' }),
  content: (c) => (c.complete ? undefined : { key: 'productWorkspace.shared.fillMainImagePrompts' }),
  picture: (c) => (c.picture ? undefined : { key: 'productWorkspace.shared.missingProductImage' }),
  selection: (c) => (c.count > 0 ? undefined : { key: 'productWorkspace.shared.selectAtLeastOneMainCategory' }),
  points: ({ estimate, balance }) =>
    estimate.total > balance
      ? {
          key: 'productWorkspace.shared.mainSetPointsInsufficient',
          params: { total: estimate.total, count: estimate.count, per: estimate.per, balance },
        }
      : undefined,
}

export const productSetCheckOrder = ['token', 'definition', 'content', 'picture', 'selection', readinessStep, 'points'] as const

export const productSetReadinessKeys = { failedKey: texts.environmentUnchecked, notReadyKey: 'productWorkspace.shared.mainSetNotReady' }

// A type's label: its candidate's, or the value once the candidate is gone.
export const typeLabelOf = (value: string, candidates: ProductOption[]) => optionLabel(value, candidates)

export interface TypePromptRequest {
  token: string
  platform: string
  productName: string
  sellingPoints: string
  picture: string
  extraPictures: string[]
  reference: string
  type: string
  language: string
  promptLanguage: string
}

// The analysis arguments asking for one type's prompt.
export function typePromptArgs(r: TypePromptRequest) {
  return {
    accessToken: r.token,
    platform: r.platform,
    productName: r.productName,
    sellingPoints: r.sellingPoints,
    productImagePath: r.picture,
    extraProductImagePaths: r.extraPictures,
    referenceImagePaths: r.reference ? [r.reference] : [],
    mainImageTypes: [r.type],
    detailImageTypes: [],
    generationLanguage: r.language,
    promptLanguage: r.promptLanguage,
  }
}

// The answer's prompt for `type`; empty when it has none.
export function mainPromptOf(answer: unknown, type: string): string {
  const prompts = (answer as { mainPrompts?: unknown } | null)?.mainPrompts
  const prompt = prompts && typeof prompts === 'object' ? (prompts as Record<string, unknown>)[type] : undefined
  return typeof prompt === 'string' ? prompt : ''
}

// The result file stem of a type.
export const productSetStem = (label: string) => safeFileStem(mainImageStem(label), mainImageStem(''))

export interface ProductSetInputOptions extends ProductSetChoices {
  picture: string
  productDirPath: string
  ordered: readonly string[]
  candidates: ProductOption[]
  prompts: Readonly<Record<string, string>>
  references: Readonly<Record<string, string>>
  extraPictures: string[]
}

// One task input per type, in the order of the selection.
export function productSetInputs(o: ProductSetInputOptions): JsonObject[] {
  return o.ordered.map((value) =>
    buildProductImageInput({
      productImagePath: o.picture,
      outputDir: o.productDirPath,
      platformId: o.platform,
      modelKey: o.model,
      language: o.language,
      imageRatio: o.ratio,
      imageKind: 'main',
      prompt: o.prompts[value] ?? '',
      customBaseName: productSetStem(typeLabelOf(value, o.candidates)),
      referencePath: o.references[value] ?? '',
      extraProductImagePaths: o.extraPictures,
    }),
  )
}

// The entries of the selected types only; the same object when nothing drops.
export function keepSelected(map: Readonly<Record<string, string>>, selected: ReadonlySet<string>): Record<string, string> {
  const keys = Object.keys(map)
  if (keys.every((key) => selected.has(key))) return map as Record<string, string>
  return Object.fromEntries(keys.filter((key) => selected.has(key)).map((key) => [key, map[key]]))
}
