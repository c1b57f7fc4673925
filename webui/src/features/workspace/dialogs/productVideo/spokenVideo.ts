// The spoken commerce video task: the host fields, the default and effective
// duration, the checks in their order and the input.
import { featureProductTypes } from '../../../../shared/features/vocabulary'
import { clampVideoSeconds, numericValue } from '../../../../shared/features/videoSettings'
import { findFormField } from '../../../../shared/forms/taskFormState'
import type { JsonObject, ProductDefinition } from '../../../../shared/ipc/types'
import { mergePaths } from '../../../../shared/media/mediaFiles'
import { maxExtraProductImages, setExtraProductImages } from '../../../../shared/points/cloudInputs'
import { readinessStep, type Check } from '../kit/submitSteps'

// The spoken commerce video dialog's texts, named here: their keys are only numbered.
export const texts = {
  configNotLoaded: 'productWorkspace.auto.k60',
  notReady: 'productWorkspace.auto.k18',
  taskCreated: 'productWorkspace.auto.k28',
}

export const spokenVideoType = featureProductTypes.spokenCommerceVideo

export const hostFieldKeys = ['model_gender', 'model_skin_tone', 'model_age_stage', 'model_race'] as const
export type HostFieldKey = (typeof hostFieldKeys)[number]

// The duration field's default as text: a non-empty text trimmed, a number
// rounded, else "10".
export function defaultDurationText(definition: ProductDefinition | null): string {
  const given = definition ? findFormField(definition, 'duration')?.default : undefined
  if (typeof given === 'string' && given.trim() !== '') return given.trim()
  if (typeof given === 'number' && Number.isFinite(given)) return String(Math.round(given))
  return '10'
}

// Whole seconds within the model's bounds; a choice that is not a number
// takes the default text, and 10 when that is not a usable number either.
export function spokenVideoSeconds(choice: string, defaultText: string, modelKey: string): number {
  const seconds = numericValue(choice)
  if (Number.isFinite(seconds)) return clampVideoSeconds(seconds, modelKey)
  const fallback = numericValue(defaultText)
  return clampVideoSeconds(Number.isFinite(fallback) && fallback !== 0 ? fallback : 10, modelKey)
}

// Detail pictures after a pick: appended without repeats, at most 3.
export function appendDetailPictures(current: readonly string[], picked: readonly string[]) {
  return mergePaths(current, picked, maxExtraProductImages)
}

export interface SpokenSubmitContext {
  token: string
  definitionLoaded: boolean
  picture: string
  productDirPath: string
  points: number
  balance: number
}

type SpokenCheck = 'token' | 'definition' | 'picture' | 'folder' | 'points'

export const spokenChecks: Record<SpokenCheck, Check<SpokenSubmitContext>> = {
  token: (c) => (c.token ? undefined : { key: 'productWorkspace.shared.loginRequiredSubmit' }),
  definition: (c) => (c.definitionLoaded ? undefined : { key: texts.configNotLoaded }),
  picture: (c) => (c.picture ? undefined : { key: 'productWorkspace.shared.missingMainImage' }),
  folder: (c) => (c.productDirPath.trim() ? undefined : { key: 'productWorkspace.shared.invalidProductDir' }),
  points: (c) =>
    c.points > c.balance ? { key: 'productWorkspace.shared.insufficientPoints', params: { cost: c.points, balance: c.balance } } : undefined,
}

// Points come before readiness in this dialog.
export const spokenCheckOrder = ['token', 'definition', 'picture', 'folder', 'points', readinessStep] as const

export const spokenReadinessKeys = { failedKey: 'productWorkspace.shared.cannotVerifyEnv', notReadyKey: texts.notReady }

export interface SpokenInputOptions {
  picture: string
  modelKey: string
  hosts: Record<HostFieldKey, string>
  productName: string
  sellingPoints: string
  language: string
  resolution: string
  ratio: string
  seconds: number
  productDirPath: string
  customBaseName: string
  details: readonly string[]
  extraPrompt: string
}

export function spokenTaskInput(o: SpokenInputOptions): JsonObject {
  const input: JsonObject = {
    image: o.picture,
    model_key: o.modelKey,
    ...o.hosts,
    product_name: o.productName,
    selling_points: o.sellingPoints,
    generation_language: o.language,
    resolution: o.resolution,
    ratio: o.ratio,
    duration: o.seconds,
    output_dir: o.productDirPath.trim(),
    custom_base_name: o.customBaseName,
  }
  setExtraProductImages(input, [...o.details], maxExtraProductImages)
  const extraPrompt = o.extraPrompt.trim()
  if (extraPrompt) input.extra_prompt = extraPrompt
  return input
}
