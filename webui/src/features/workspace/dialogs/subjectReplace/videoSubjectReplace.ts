// The video subject replace task: its output duration, checks in their order
// and input.
import { featureProductTypes } from '../../../../shared/features/vocabulary'
import { findFormField } from '../../../../shared/forms/taskFormState'
import type { JsonObject, ProductDefinition } from '../../../../shared/ipc/types'
import { setExtraProductImages, setVideoSource } from '../../../../shared/points/cloudInputs'
import { readinessStep, safeFileStem, type Check } from '../kit/submitSteps'

// The video subject replace dialog's texts, named here: their keys are only numbered.
export const texts = {
  configNotLoaded: 'productWorkspace.auto.k64',
  noVideo: 'productWorkspace.auto.k106',
  noReplacedName: 'productWorkspace.auto.k102',
  notReady: 'productWorkspace.auto.k83',
  taskCreated: 'productWorkspace.auto.k30',
}

export const videoSubjectReplaceType = featureProductTypes.videoProductReplace
export const maxReplacedNameLength = 200

export interface DurationField {
  min: number
  max: number
  step: number
  // Seconds sent for an empty or unreadable box.
  fallback: number
}

const finiteOr = (value: unknown, fallback: number) => (typeof value === 'number' && Number.isFinite(value) ? value : fallback)

// A number written as a JavaScript number literal would read it ("" is none).
function numberOfText(text: string): number {
  return text.trim() === '' ? Number.NaN : Number(text)
}

// The duration field's bounds and its default: a number to the nearest
// integer, a text read as one (5 when it is not a number), else 5.
export function durationField(definition: ProductDefinition | null): DurationField {
  const field = definition ? findFormField(definition, 'duration') : undefined
  const value = field?.default
  let fallback = 5
  if (typeof value === 'number' && Number.isFinite(value)) fallback = Math.round(value)
  else if (typeof value === 'string' && value.trim() !== '') {
    const number = numberOfText(value)
    fallback = Number.isFinite(number) ? Math.round(number) : 5
  }
  return { min: finiteOr(field?.min, 4), max: finiteOr(field?.max, 15), step: finiteOr(field?.step, 1), fallback }
}

// The typed seconds to the nearest integer within the field's bounds; the
// default when the box is empty or not a number.
export function durationSeconds(text: string, field: DurationField): number {
  const number = numberOfText(text)
  if (!Number.isFinite(number)) return field.fallback
  return Math.min(field.max, Math.max(field.min, Math.round(number)))
}

export interface SubjectReplaceContext {
  token: string
  definitionLoaded: boolean
  picture: string
  video: string
  replacedName: string
  productDirPath: string
  points: number
  balance: number
}

type SubjectReplaceCheck = 'token' | 'definition' | 'picture' | 'video' | 'name' | 'folder' | 'points'

export const subjectReplaceChecks: Record<SubjectReplaceCheck, Check<SubjectReplaceContext>> = {
  token: (c) => (c.token ? undefined : { key: 'productWorkspace.shared.loginRequiredSubmit' }),
  definition: (c) => (c.definitionLoaded ? undefined : { key: texts.configNotLoaded }),
  picture: (c) => (c.picture ? undefined : { key: 'productWorkspace.shared.missingMainImage' }),
  video: (c) => (c.video.trim() ? undefined : { key: texts.noVideo }),
  name: (c) => {
    const name = c.replacedName.trim()
    if (!name) return { key: texts.noReplacedName }
    return name.length > maxReplacedNameLength ? { key: 'productWorkspace.shared.replacedProductMaxLen' } : undefined
  },
  folder: (c) => (c.productDirPath.trim() ? undefined : { key: 'productWorkspace.shared.invalidProductDir' }),
  points: (c) =>
    c.points > c.balance ? { key: 'productWorkspace.shared.insufficientPoints', params: { cost: c.points, balance: c.balance } } : undefined,
}

// Points come before readiness in this dialog.
export const subjectReplaceCheckOrder = ['token', 'definition', 'picture', 'video', 'name', 'folder', 'points', readinessStep] as const

export const subjectReplaceReadinessKeys = { failedKey: 'productWorkspace.shared.cannotVerifyEnv', notReadyKey: texts.notReady }

export interface SubjectReplaceInputOptions {
  picture: string
  video: string
  replacedName: string
  modelKey: string
  generationLanguage: string
  resolution: string
  ratio: string
  duration: number
  detailPaths: readonly string[]
  extraPrompt: string
  productDirPath: string
  // The translated feature label, the result's file name.
  label: string
}

export function subjectReplaceInput(o: SubjectReplaceInputOptions): JsonObject {
  const input: JsonObject = {
    reference_image: o.picture,
    replaced_product: o.replacedName.trim(),
    model_key: o.modelKey,
    generation_language: o.generationLanguage,
    custom_base_name: safeFileStem(o.label, '视频主体替换'),
    output_dir: o.productDirPath,
    duration: o.duration,
    generate_audio: true,
  }
  setVideoSource(input, o.video)
  const optional: [string, string][] = [
    ['ratio', o.ratio],
    ['resolution', o.resolution],
  ]
  for (const [key, value] of optional) if (value.trim()) input[key] = value.trim()
  if (o.detailPaths.length > 0) setExtraProductImages(input, [...o.detailPaths])
  if (o.extraPrompt.trim()) input.supplement_prompt = o.extraPrompt.trim()
  return input
}
