// The Amazon A+ image: its checks in their order, the ratio rule, the prompt
// request and the task input.
import { featureProductTypes } from '../../../../shared/features/vocabulary'
import type { FormOption } from '../../../../shared/forms/taskFormState'
import type { JsonObject, ProductPointsRuleRow } from '../../../../shared/ipc/types'
import { setExtraProductImages, setReferenceMedia } from '../../../../shared/points/cloudInputs'
import { pointsPerTask } from '../../../../shared/points/pointsRules'
import { fileStemOf, readinessStep, safeFileStem, type Check } from '../kit/submitSteps'

// The Amazon A+ dialog's texts, named here: their keys are only numbered.
export const texts = {
  loginRequired: 'productWorkspace.auto.k94',
  configNotLoaded: 'productWorkspace.auto.k58',
  promptsMissing: 'productWorkspace.auto.k90',
  environmentUnchecked: 'productWorkspace.auto.k44',
  notReady: 'productWorkspace.auto.k8',
  promptsGenerated: 'productWorkspace.auto.k32',
  fallbackStem: 'productWorkspace.auto.k24',
  taskCreated: 'productWorkspace.auto.k27',
}

export const amazonAPlusType = featureProductTypes.amazonAPlusImage
export const amazonPlatform = 'amazon'

// The trimmed choice (empty meaning "1:1") when offered, else the first option, else "1:1".
export function amazonAPlusRatio(options: readonly FormOption[], choice: string): string {
  const wanted = choice.trim() || '1:1'
  if (options.some((option) => option.value === wanted)) return wanted
  return options[0]?.value ?? '1:1'
}

export function amazonAPlusEstimate(rules: readonly ProductPointsRuleRow[], model: string, language: string, ratio: string): number {
  return pointsPerTask(rules, amazonAPlusType, model, { image_text_language: language, aspect_ratio: ratio })
}

export interface AmazonAPlusSubmitContext {
  token: string
  definitionLoaded: boolean
  prompt: string
  picture: string
  points: number
  balance: number
}

type AmazonAPlusCheck = 'token' | 'definition' | 'prompt' | 'picture' | 'points'

export const amazonAPlusChecks: Record<AmazonAPlusCheck, Check<AmazonAPlusSubmitContext>> = {
  token: (c) => (c.token ? undefined : { key: texts.loginRequired }),
  definition: (c) => (c.definitionLoaded ? undefined : { key: texts.configNotLoaded }),
  prompt: (c) => (c.prompt.trim() ? undefined : { key: texts.promptsMissing }),
  picture: (c) => (c.picture ? undefined : { key: 'productWorkspace.shared.missingProductImage' }),
  points: (c) =>
    c.points > c.balance ? { key: 'productWorkspace.shared.insufficientPoints', params: { cost: c.points, balance: c.balance } } : undefined,
}

export const amazonAPlusCheckOrder = ['token', 'definition', 'prompt', 'picture', readinessStep, 'points'] as const

export const amazonAPlusReadinessKeys = { failedKey: texts.environmentUnchecked, notReadyKey: texts.notReady }

export interface ModulesPromptRequest {
  token: string
  productName: string
  sellingPoints: string
  picture: string
  extraPictures: string[]
  reference: string
  modules: string[]
  promptLanguage: string
}

// The analysis arguments asking for one prompt over the modules in their order.
export function modulesPromptArgs(r: ModulesPromptRequest) {
  return {
    accessToken: r.token,
    platform: amazonPlatform,
    productName: r.productName,
    sellingPoints: r.sellingPoints,
    productImagePath: r.picture,
    extraProductImagePaths: r.extraPictures,
    referenceImagePaths: r.reference ? [r.reference] : [],
    mainImageTypes: [],
    detailImageTypes: r.modules,
    amazonAPlusModuleRules: true,
    promptLanguage: r.promptLanguage,
  }
}

// The picture's stem (or the translated "Image") with the translated suffix.
export function amazonAPlusStem(picture: string, fallbackStem: string, suffix: string): string {
  const stem = fileStemOf(picture).trim() || fallbackStem
  return safeFileStem(`${stem}${suffix}`, `${fallbackStem}${suffix}`)
}

export interface AmazonAPlusInputOptions {
  picture: string
  language: string
  ratio: string
  model: string
  prompt: string
  productDirPath: string
  extraPictures: string[]
  reference: string
  // The translated stem fallback and suffix.
  fallbackStem: string
  suffix: string
}

// Written key by key: no key gets a default.
export function amazonAPlusInput(o: AmazonAPlusInputOptions): JsonObject {
  const input: JsonObject = {
    image: o.picture,
    image_text_language: o.language,
    aspect_ratio: o.ratio,
    image_kind: 'detail',
    model_key: o.model,
    prompt: o.prompt.trim(),
    custom_base_name: amazonAPlusStem(o.picture, o.fallbackStem, o.suffix),
    output_dir: o.productDirPath,
  }
  setExtraProductImages(input, o.extraPictures)
  setReferenceMedia(input, 'image', o.reference)
  return input
}
