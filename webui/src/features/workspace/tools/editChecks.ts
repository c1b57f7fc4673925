// The cloud edits of one canvas image: the checks in their fixed order (the
// first failure stops before any file is written or task created), the task
// input and the report of the created task. Commands come in as `deps`.
import type { JsonObject, ProductPointsRuleRow } from '../../../shared/ipc/types'
import type { Stroke } from '../../../shared/media/mediaFiles'
import { fileNameOf, fileStem } from '../../../shared/media/mediaFiles'
import { pointsPerTask } from '../../../shared/points/pointsRules'
import type { CanvasFrame, TasksCreated } from '../../../shared/tasks/tasksCreated'

export type OneStepFeature = 'removeBackground' | 'imageEnhance' | 'angleAdjust' | 'imageTranslate'
export type BrushFeature = 'contentErase' | 'contentReplace'
export type EditFeature = OneStepFeature | BrushFeature

export const editProductTypes: Record<EditFeature, string> = {
  removeBackground: 'cloud.ecom_remove_background',
  imageEnhance: 'cloud.product_image_enhance',
  angleAdjust: 'cloud.ecom_image_angle_adjust',
  imageTranslate: 'cloud.image_translate',
  contentErase: 'cloud.content_erase',
  contentReplace: 'cloud.content_replace',
}

export const editSuffixKeys = {
  removeBackground: 'removeBackgroundFileSuffix',
  imageEnhance: 'imageEnhanceFileSuffix',
  angleAdjust: 'angleAdjustFileSuffix',
  imageTranslate: 'imageTranslateFileSuffix',
  contentErase: 'contentEraseFileSuffix',
  contentReplace: 'contentReplaceFileSuffix',
} as const satisfies Record<EditFeature, string>

// A text to show: a catalogue key under productWorkspace.tools with its
// parameters, or a text as it came (a backend message).
export type Notice = { key: string; params?: Record<string, string | number> } | { text: string }

export interface EditOutcome {
  ok: boolean
  notice: Notice
}

export interface EditTarget {
  path: string
  isPlaceholder: boolean
  // Scene frame of the selected item, where the placeholder goes.
  frame: CanvasFrame | null
}

// The choices of the one-step features; unused ones are ignored.
export interface EditChoices {
  modelKey: string
  keepSubject?: string
  anglePreset?: string
  sourceLang?: string
  targetLang?: string
  ignoreProduct?: boolean
  extraPrompt?: string
}

interface EditRequestBase {
  label: string
  target: EditTarget
  token: string | null | undefined
  balance: number | null | undefined
  definitionLoaded: boolean
  productDir: string
  pointsRules: readonly ProductPointsRuleRow[]
  choices: EditChoices
  // `featureFileStem` of the source with the feature's suffix.
  baseName: string
}

export interface OneStepRequest extends EditRequestBase {
  feature: OneStepFeature
}

export interface BrushRequest extends EditRequestBase {
  feature: BrushFeature
  strokes: readonly Stroke[]
  replacementImage?: string
}

export interface Readiness {
  status?: unknown
  message?: unknown
}

export interface EditDeps {
  readiness(productType: string): Promise<Readiness>
  createTask(productType: string, input: JsonObject, accessToken: string): Promise<{ id: string }>
  onTasksCreated(created: TasksCreated): void
}

export interface BrushDeps extends EditDeps {
  writeMask(sourceImagePath: string, strokes: readonly Stroke[], outputDir: string): Promise<string | undefined>
  resolveIncrementalFilePath(desiredPath: string): Promise<string>
  prepareSquareInput(sourceImagePath: string, maskPath: string, productDirPath: string): Promise<JsonObject>
}

const trimmed = (value: unknown) => (typeof value === 'string' ? value.trim() : '')
const fail = (key: string, params?: Record<string, string | number>): EditOutcome => ({ ok: false, notice: { key, params } })
const messageOf = (error: unknown) =>
  (error instanceof Error ? error.message : typeof error === 'string' ? error : '').trim()
const failWith = (error: unknown, key: string, params?: Record<string, string | number>): EditOutcome => {
  const text = messageOf(error)
  return text ? { ok: false, notice: { text } } : fail(key, params)
}

// The parameters the price depends on.
export function pointsParameters(feature: EditFeature, choices: EditChoices): JsonObject {
  switch (feature) {
    case 'removeBackground':
      return { preserve_subject: trimmed(choices.keepSubject) }
    case 'angleAdjust':
      return { angle_preset: choices.anglePreset ?? '' }
    case 'imageTranslate':
      return { source_lang: choices.sourceLang ?? '', target_lang: choices.targetLang ?? '', ignore_product: choices.ignoreProduct ?? true }
    case 'contentReplace':
      return { extra_prompt: trimmed(choices.extraPrompt) }
    default:
      return {}
  }
}

export function editCost(feature: EditFeature, rules: readonly ProductPointsRuleRow[], choices: EditChoices): number {
  return pointsPerTask(rules, editProductTypes[feature], choices.modelKey, pointsParameters(feature, choices))
}

function oneStepInput(request: OneStepRequest): JsonObject {
  const { choices } = request
  const image = request.target.path.trim()
  const tail = { custom_base_name: request.baseName, output_dir: request.productDir }
  switch (request.feature) {
    case 'removeBackground':
      return { image, model_key: choices.modelKey, preserve_subject: trimmed(choices.keepSubject), ...tail }
    case 'imageTranslate':
      return {
        image,
        model_key: choices.modelKey,
        source_lang: choices.sourceLang ?? '',
        target_lang: choices.targetLang ?? '',
        ignore_product: choices.ignoreProduct ?? true,
        ...tail,
      }
    case 'angleAdjust':
      return { image, model_key: choices.modelKey, angle_preset: choices.anglePreset ?? '', ...tail }
    case 'imageEnhance':
      return { image, model_key: choices.modelKey, ...tail }
  }
}

const hasTarget = (target: EditTarget) => target.path.trim() !== '' && !target.isPlaceholder
const balanceOf = (balance: number | null | undefined) => (typeof balance === 'number' && Number.isFinite(balance) ? balance : 0)

async function readinessFailure(productType: string, label: string, deps: EditDeps): Promise<EditOutcome | null> {
  let status: Readiness
  try {
    status = await deps.readiness(productType)
  } catch {
    return fail('cannotVerifyEnvironment', { feature: label })
  }
  if (trimmed(status?.status) === 'ready') return null
  const message = trimmed(status?.message)
  return message ? { ok: false, notice: { text: message } } : fail('productNotReady', { product: label })
}

async function create(request: EditRequestBase & { feature: EditFeature }, input: JsonObject, deps: EditDeps): Promise<EditOutcome> {
  try {
    const task = await deps.createTask(editProductTypes[request.feature], input, request.token?.trim() ?? '')
    deps.onTasksCreated({
      rootTaskId: task.id,
      children: [{ taskId: task.id, typeLabel: request.label }],
      placeholderFrame: request.target.frame,
    })
    return { ok: true, notice: { key: 'taskCreated', params: { feature: request.label } } }
  } catch (error) {
    return failWith(error, 'createTaskFailed')
  }
}

// Remove background, image enhance, angle adjust and image translate.
export async function submitOneStepEdit(request: OneStepRequest, deps: EditDeps): Promise<EditOutcome> {
  const { feature, label, choices } = request
  if (!hasTarget(request.target)) return fail('selectExistingImage')
  if (!trimmed(request.token)) return fail('signInBefore', { action: label })
  if (!request.definitionLoaded) return fail('configNotLoadedRetry', { feature: label })
  if (!trimmed(choices.modelKey)) return fail('selectModel', { feature: label })
  if (feature === 'imageTranslate' && (!trimmed(choices.sourceLang) || !trimmed(choices.targetLang))) return fail('selectLanguages')
  if (feature === 'angleAdjust' && !trimmed(choices.anglePreset)) return fail('selectTargetAngle')
  if (!request.productDir.trim()) return fail('invalidProductFolder', { feature: label })
  const notReady = await readinessFailure(editProductTypes[feature], label, deps)
  if (notReady) return notReady
  const cost = editCost(feature, request.pointsRules, choices)
  const balance = balanceOf(request.balance)
  if (cost > balance) return fail('insufficientCredits', { cost, balance })
  return create(request, oneStepInput(request), deps)
}

// The source's extension in lower case, "png" without one.
function extensionOf(path: string): string {
  const name = fileNameOf(path)
  const dot = name.lastIndexOf('.')
  return dot > 0 && dot < name.length - 1 ? name.slice(dot + 1).toLowerCase() : 'png'
}

// Content erase and content replace with the painted mask.
export async function submitBrushEdit(request: BrushRequest, deps: BrushDeps): Promise<EditOutcome> {
  const { feature, label, choices } = request
  const source = request.target.path.trim()
  if (!hasTarget(request.target)) return fail('selectExistingImage')
  if (!request.definitionLoaded) return fail('configNotLoaded', { feature: label })
  if (!trimmed(request.token)) return fail('signInBefore', { action: label })
  const replacement = trimmed(request.replacementImage)
  if (feature === 'contentReplace' && !replacement) return fail('selectReplaceImage')
  let mask: string | undefined
  try {
    mask = await deps.writeMask(source, request.strokes, request.productDir)
  } catch (error) {
    return failWith(error, 'paintMaskFirst')
  }
  if (!mask) return fail('paintMaskFirst')
  const cost = editCost(feature, request.pointsRules, choices)
  const balance = balanceOf(request.balance)
  if (cost > balance) return fail('insufficientCredits', { cost, balance })
  if (!trimmed(choices.modelKey)) return fail('modelUnavailable', { feature: label })
  const notReady = await readinessFailure(editProductTypes[feature], label, deps)
  if (notReady) return notReady
  let stem: string
  try {
    const folder = request.productDir.trim().replace(/[/\\]+$/, '')
    const free = await deps.resolveIncrementalFilePath(`${folder}/${request.baseName}.${extensionOf(source)}`)
    stem = fileStem(fileNameOf(trimmed(free)))
  } catch (error) {
    return failWith(error, 'outputNameFailed')
  }
  if (!stem) return fail('outputNameFailed')
  let square: JsonObject
  try {
    square = await deps.prepareSquareInput(source, mask, request.productDir)
  } catch (error) {
    return failWith(error, 'paddingFailed')
  }
  const input: JsonObject = {
    ...square,
    model_key: choices.modelKey,
    custom_base_name: stem,
    output_dir: request.productDir,
  }
  if (feature === 'contentReplace') {
    input.replacement_image = replacement
    input.extra_prompt = trimmed(choices.extraPrompt)
  }
  return create(request, input, deps)
}
