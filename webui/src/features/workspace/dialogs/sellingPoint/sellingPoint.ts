// The selling-point conversion tasks: captions, the ratio, the estimate,
// the checks in their order and one input per selling point.
import { featureProductTypes, imageRatios, sellingPlatforms } from '../../../../shared/features/vocabulary'
import type { FormOption } from '../../../../shared/forms/taskFormState'
import type { JsonObject, ProductPointsRuleRow } from '../../../../shared/ipc/types'
import { setExtraProductImages } from '../../../../shared/points/cloudInputs'
import { pointsPerTask } from '../../../../shared/points/pointsRules'
import { itemGroupChecks, safeFileStem } from '../kit/submitSteps'

// The selling point dialog's texts, named here: their keys are only numbered.
export const texts = {
  configNotLoaded: 'productWorkspace.auto.k59',
  promptsMissing: 'productWorkspace.auto.k88',
  environmentUnchecked: 'productWorkspace.auto.k45',
  notReady: 'productWorkspace.auto.k17',
  promptsGenerated: 'productWorkspace.auto.k33',
  promptGenerated: 'productWorkspace.auto.k34',
}

export const sellingPointType = featureProductTypes.sellingPointConversionImage

export const sellingPlatformOptions: FormOption[] = sellingPlatforms.map(({ id, label }) => ({ value: id, label }))
export const fallbackRatioOptions: FormOption[] = imageRatios.map((ratio) => ({ value: ratio, label: ratio }))

const captionLength = 18

// The short caption of the selling point at `index`: up to 18 characters,
// longer ones cut with "…"; "SP" and the number when empty.
export function sellingPointCaption(text: string, index: number): string {
  const characters = [...text.trim()]
  if (characters.length === 0) return `SP${index + 1}`
  return characters.length <= captionLength ? characters.join('') : `${characters.slice(0, captionLength).join('')}…`
}

// The trimmed choice when offered, else the definition's first ratio, else "1:1".
export function sellingPointRatio(definitionRatios: readonly FormOption[], choice: string): string {
  const offered = definitionRatios.length > 0 ? definitionRatios : fallbackRatioOptions
  const wanted = choice.trim()
  if (offered.some((option) => option.value === wanted)) return wanted
  return definitionRatios[0]?.value ?? '1:1'
}

export interface SellingPointChoices {
  model: string
  platform: string
  language: string
  ratio: string
}

// The price of one picture.
export const sellingPointPoints = (rules: readonly ProductPointsRuleRow[], c: SellingPointChoices) =>
  pointsPerTask(rules, sellingPointType, c.model, { platform_id: c.platform, generation_language: c.language, aspect_ratio: c.ratio })

export const sellingPointChecks = itemGroupChecks({
  token: 'productWorkspace.shared.loginRequiredSubmit',
  definition: texts.configNotLoaded,
  content: texts.promptsMissing,
  selection: 'productWorkspace.shared.selectAtLeastOneSellingPoint',
})

export const sellingPointReadinessKeys = { failedKey: texts.environmentUnchecked, notReadyKey: texts.notReady }

export interface SellingPointInputOptions extends SellingPointChoices {
  picture: string
  sellingPoint: string
  prompt: string
  productDirPath: string
  extraPaths: string[]
}

export function sellingPointTaskInput(o: SellingPointInputOptions): JsonObject {
  const input: JsonObject = {
    image: o.picture.trim(),
    selling_points: o.sellingPoint.trim(),
    generation_prompt: o.prompt.trim(),
    generation_language: o.language,
    platform_id: o.platform,
    model_key: o.model,
    aspect_ratio: o.ratio,
    output_dir: o.productDirPath,
    custom_base_name: safeFileStem(o.sellingPoint, '卖点'),
  }
  setExtraProductImages(input, o.extraPaths)
  return input
}
