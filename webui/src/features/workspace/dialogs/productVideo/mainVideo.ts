// The main image video task: its duration, the extra-picture limit that a
// first frame lowers, the shot order, the checks in their order and the input.
import { featureProductTypes, productOptionKeys, type ProductOption } from '../../../../shared/features/vocabulary'
import { clampVideoSeconds, numericValue } from '../../../../shared/features/videoSettings'
import type { JsonObject } from '../../../../shared/ipc/types'
import { mergePaths } from '../../../../shared/media/mediaFiles'
import { setExtraProductImages, setFirstFrameImage } from '../../../../shared/points/cloudInputs'
import { readinessStep, type Check } from '../kit/submitSteps'

// The main image video dialog's texts, named here: their keys are only numbered.
export const texts = {
  extrasLimitWithFirstFrame: 'productWorkspace.auto.k79',
  extrasLimit: 'productWorkspace.auto.k80',
  firstFrameCutExtras: 'productWorkspace.auto.k37',
  loginRequired: 'productWorkspace.auto.k93',
  configNotLoaded: 'productWorkspace.auto.k56',
  invalidFolder: 'productWorkspace.auto.k38',
  scriptMissing: 'productWorkspace.auto.k99',
  environmentUnchecked: 'productWorkspace.auto.k43',
  notReady: 'productWorkspace.auto.k6',
  noScript: 'productWorkspace.auto.k67',
  scriptFailed: 'productWorkspace.auto.k75',
  loginRequiredScript: 'productWorkspace.auto.k96',
  fallbackStem: 'productWorkspace.auto.k23',
  noFileName: 'productWorkspace.auto.k42',
  taskCreated: 'productWorkspace.auto.k26',
}

export const mainVideoType = featureProductTypes.productImageVideo
export const mainVideoOptionKey = productOptionKeys.mainVideoTypes
// The duration choice while the definition offers no durations.
export const mainVideoDefaultDuration = '5'

// Whole seconds within the model's bounds; 5 when the choice is not a number.
export function mainVideoSeconds(choice: string, modelKey: string): number {
  const seconds = numericValue(choice)
  return Number.isFinite(seconds) ? clampVideoSeconds(seconds, modelKey) : 5
}

export const choiceIsOn = (choice: string) => choice === 'true' || choice === '1'

// With the product picture, at most 9 pictures go with the task.
export const extraPictureLimit = (hasFirstFrame: boolean) => (hasFirstFrame ? 7 : 8)

export interface PictureChange {
  paths: string[]
  warningKey?: string
}

// Extra pictures after a pick: appended without repeats, cut to the limit.
export function appendMainVideoExtras(current: readonly string[], picked: readonly string[], hasFirstFrame: boolean): PictureChange {
  const { paths, overflow } = mergePaths(current, picked, extraPictureLimit(hasFirstFrame))
  if (!overflow) return { paths }
  return { paths, warningKey: hasFirstFrame ? texts.extrasLimitWithFirstFrame : texts.extrasLimit }
}

// Extra pictures once a first frame is chosen: more than 7 are cut to 7.
export function extrasWithFirstFrame(current: readonly string[]): PictureChange {
  const limit = extraPictureLimit(true)
  if (current.length <= limit) return { paths: [...current] }
  return { paths: current.slice(0, limit), warningKey: texts.firstFrameCutExtras }
}

// The ticked values that are still candidates, in tick order, once each.
export function shotOrder(ticked: readonly string[], candidates: readonly ProductOption[]): string[] {
  const known = new Set(candidates.map((option) => option.value))
  return [...new Set(ticked.filter((value) => known.has(value)))]
}

// The order line: each shot's label (else its value), joined by arrows.
export function shotOrderLine(order: readonly string[], candidates: readonly ProductOption[]): string {
  return order.map((value) => candidates.find((option) => option.value === value)?.label || value).join(' → ')
}

export interface MainVideoSubmitContext {
  token: string
  definitionLoaded: boolean
  picture: string
  productDirPath: string
  shots: readonly string[]
  script: string
  points: number
  balance: number
}

type MainVideoCheck = 'token' | 'definition' | 'picture' | 'folder' | 'shots' | 'script' | 'points'

export const mainVideoChecks: Record<MainVideoCheck, Check<MainVideoSubmitContext>> = {
  token: (c) => (c.token ? undefined : { key: texts.loginRequired }),
  definition: (c) => (c.definitionLoaded ? undefined : { key: texts.configNotLoaded }),
  picture: (c) => (c.picture ? undefined : { key: 'productWorkspace.shared.missingBaseImage' }),
  folder: (c) => (c.productDirPath.trim() ? undefined : { key: texts.invalidFolder }),
  shots: (c) => (c.shots.length > 0 ? undefined : { key: 'productWorkspace.shared.selectAtLeastOneShot' }),
  script: (c) => (c.script.trim() ? undefined : { key: texts.scriptMissing }),
  points: (c) =>
    c.points > c.balance ? { key: 'productWorkspace.shared.insufficientPoints', params: { cost: c.points, balance: c.balance } } : undefined,
}

// Points come before readiness in this dialog.
export const mainVideoCheckOrder = ['token', 'definition', 'picture', 'folder', 'shots', 'script', 'points', readinessStep] as const

export const mainVideoReadinessKeys = { failedKey: texts.environmentUnchecked, notReadyKey: texts.notReady }

export interface MainVideoInputOptions {
  picture: string
  modelKey: string
  generationLanguage: string
  productName: string
  sellingPoints: string
  script: string
  resolution: string
  ratio: string
  seconds: number
  narration: string
  subtitles: string
  customBaseName: string
  productDirPath: string
  shots: readonly string[]
  extras: readonly string[]
  firstFrame: string
}

export function mainVideoTaskInput(o: MainVideoInputOptions): JsonObject {
  const input: JsonObject = {
    image: o.picture,
    model_key: o.modelKey,
    generation_language: o.generationLanguage,
    product_name: o.productName,
    selling_points: o.sellingPoints,
    prompt: o.script.trim(),
    resolution: o.resolution,
    ratio: o.ratio,
    duration: o.seconds,
    narration_enabled: o.narration,
    subtitles_enabled: o.subtitles,
    custom_base_name: o.customBaseName,
    output_dir: o.productDirPath,
    composition_modules: JSON.stringify(o.shots),
  }
  setExtraProductImages(input, [...o.extras], extraPictureLimit(o.firstFrame.trim() !== ''))
  setFirstFrameImage(input, o.firstFrame)
  return input
}
