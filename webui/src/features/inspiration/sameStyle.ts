// Pure rules of the same-style dialogs: which fields they show, the values
// they open with, the points estimate, the checks before submitting and the
// task inputs they build.
import { featureProductTypes } from '../../shared/features/vocabulary'
import {
  applyOutputPolicyDefaults,
  fieldOptions,
  findFormField,
  formValuesToInput,
  initialFormValues,
  isFieldValueEmpty,
  optionsForField,
  type FormValues,
} from '../../shared/forms/taskFormState'
import type { Translate } from '../../shared/i18n/instance'
import type { JsonObject, ProductDefinition, ProductPointsRuleRow, TaskFormField } from '../../shared/ipc/types'
import { setReferenceMedia } from '../../shared/points/cloudInputs'
import { pointsPerTask, taskUnitCount } from '../../shared/points/pointsRules'
import { batchFilesOf, toStringList } from '../../shared/tasks/batchSplit'
import type { CanvasFrame, TasksCreated } from '../../shared/tasks/tasksCreated'
import {
  mergePresetConfigs,
  parseInspirationImageSet,
  parsePresetConfig,
  sameStyleFileStem,
  type ImageSetEntry,
  type InspirationEntry,
  type SameStyleReferenceItem,
} from './inspirationModel'

// Given when the dialogs run inside a product's workspace.
export interface SameStyleWorkspaceContext {
  productImagePath: string
  outputDir: string
  onTasksCreated: (created: TasksCreated) => void
  getPlaceholderFrame?: () => CanvasFrame | null | undefined
}

export interface Problem {
  key: string
  params?: Record<string, unknown>
}

export interface SameStyleKindSpec {
  kind: 'image' | 'video'
  productType: string
  fieldKeys: readonly string[]
  referenceKey: string
  formId: string
  keys: {
    title: string
    notReady: string
    tasksCreated: string
    taskCreated: string
    configMissingSync: string
    wrongMedia: string
    invalidPath: string
  }
}

export const imageSameStyleSpec: SameStyleKindSpec = {
  kind: 'image',
  productType: featureProductTypes.imageSameStyle,
  fieldKeys: ['image', 'generation_language', 'model_key', 'image_ratio', 'prompt', 'custom_base_name', 'output_dir'],
  referenceKey: 'reference_image',
  formId: 'asset-same-style-form',
  keys: {
    title: 'inspirationPage.imageSameStyle',
    notReady: 'inspirationPage.imageSameStyleNotReady',
    tasksCreated: 'inspirationPage.imageSameStyleTasksCreated',
    taskCreated: 'inspirationPage.imageSameStyleTaskCreated',
    configMissingSync: 'inspirationPage.imageSameStyleConfigMissingSync',
    wrongMedia: 'inspirationPage.videoNotSupportedForImageSameStyle',
    invalidPath: 'inspirationPage.invalidReferenceImagePath',
  },
}

export const videoSameStyleSpec: SameStyleKindSpec = {
  kind: 'video',
  productType: featureProductTypes.videoSameStyle,
  fieldKeys: ['image', 'generation_language', 'model_key', 'resolution', 'ratio', 'duration', 'prompt', 'custom_base_name', 'output_dir'],
  referenceKey: 'reference_video',
  formId: 'asset-video-same-style-form',
  keys: {
    title: 'inspirationPage.videoSameStyle',
    notReady: 'inspirationPage.videoSameStyleNotReady',
    tasksCreated: 'inspirationPage.videoSameStyleTasksCreated',
    taskCreated: 'inspirationPage.videoSameStyleTaskCreated',
    configMissingSync: 'inspirationPage.videoSameStyleConfigMissingSync',
    wrongMedia: 'inspirationPage.videoOnlyForVideoSameStyle',
    invalidPath: 'inspirationPage.invalidReferenceVideoPath',
  },
}

const imageSetFieldKeys = ['image', 'generation_language', 'model_key', 'output_dir']
const workspaceHiddenKeys = ['image', 'output_dir', 'custom_base_name']
const text = (value: unknown) => (typeof value === 'string' ? value.trim() : '')

export function pickFields(definition: ProductDefinition | null | undefined, keys: readonly string[]): TaskFormField[] {
  return definition ? definition.form.fields.filter((field) => keys.includes(field.key)) : []
}

export function shownSingleFields(fields: readonly TaskFormField[], workspace: boolean): TaskFormField[] {
  return workspace ? fields.filter((field) => !workspaceHiddenKeys.includes(field.key)) : [...fields]
}

function overlay(values: FormValues, preset: Record<string, string> | undefined): FormValues {
  return preset ? { ...values, ...preset } : values
}

export function singleOpeningValues(
  spec: SameStyleKindSpec,
  definition: ProductDefinition,
  item: SameStyleReferenceItem | null | undefined,
  presetConfig: string | null | undefined,
  workspace: SameStyleWorkspaceContext | undefined,
): FormValues {
  const values = initialFormValues(definition)
  delete values[spec.referenceKey]
  const prompt = text(item?.reusePrompt)
  if (prompt) values.prompt = prompt
  const next = overlay(values, parsePresetConfig(presetConfig))
  if (workspace) {
    next.image = [workspace.productImagePath]
    next.output_dir = workspace.outputDir
  }
  return next
}

export interface PointsEstimate {
  perTask: number
  units: number
  total: number
}

export function estimatePoints(
  rules: readonly ProductPointsRuleRow[],
  definition: ProductDefinition,
  values: FormValues,
  units: number,
): PointsEstimate {
  const model = text(values.model_key) || optionsForField(definition, 'model_key')[0]?.value || ''
  const perTask = pointsPerTask(rules, definition.productType, model, values)
  return { perTask, units, total: perTask * units }
}

export function singleUnits(definition: ProductDefinition, values: FormValues, workspace: boolean): number {
  return workspace ? 1 : taskUnitCount(definition, values)
}

function missingRequired(fields: readonly TaskFormField[], values: FormValues): Problem | undefined {
  const missing = fields.find((field) => field.required && isFieldValueEmpty(field, values[field.key]))
  return missing ? { key: 'inspirationPage.fillFieldRequired', params: { label: missing.label } } : undefined
}

function workspaceProblem(workspace: SameStyleWorkspaceContext | undefined): Problem | undefined {
  if (!workspace) return undefined
  if (!text(workspace.productImagePath)) return { key: 'inspirationPage.missingBaseImage' }
  if (!text(workspace.outputDir)) return { key: 'inspirationPage.invalidProductDir' }
  return undefined
}

function pointsProblem(estimate: PointsEstimate, balance: number): Problem | undefined {
  if (estimate.total <= balance) return undefined
  return {
    key: 'inspirationPage.pointsInsufficient',
    params: { total: estimate.total, count: estimate.units, perTask: estimate.perTask, balance },
  }
}

export interface SubmitContext {
  token: string
  balance: number
  workspace?: SameStyleWorkspaceContext
}

// The checks that need no backend call, in the order the dialog reports them.
export function singleSubmitProblem(
  spec: SameStyleKindSpec,
  definition: ProductDefinition | null | undefined,
  item: SameStyleReferenceItem | null | undefined,
  values: FormValues,
  estimate: PointsEstimate,
  context: SubmitContext,
): Problem | undefined {
  if (!definition || !item) return { key: 'inspirationPage.definitionNotLoaded' }
  if ((item.mediaType === 'video') !== (spec.kind === 'video')) return { key: spec.keys.wrongMedia }
  if (!context.token) return { key: 'inspirationPage.loginRequiredCreate' }
  if (!text(item.filePath)) return { key: spec.keys.invalidPath }
  const shown = shownSingleFields(pickFields(definition, spec.fieldKeys), context.workspace !== undefined)
  return (
    missingRequired(shown, values) ?? workspaceProblem(context.workspace) ?? pointsProblem(estimate, context.balance)
  )
}

export type Submission = { kind: 'single'; input: JsonObject } | { kind: 'group'; inputs: JsonObject[] }

export function buildSingleSubmission(
  spec: SameStyleKindSpec,
  definition: ProductDefinition,
  item: SameStyleReferenceItem,
  values: FormValues,
  workspace: SameStyleWorkspaceContext | undefined,
  t: Translate,
): Submission {
  const base = formValuesToInput(pickFields(definition, spec.fieldKeys), values)
  setReferenceMedia(base, spec.kind, item.filePath)
  const input = applyOutputPolicyDefaults(definition, base)
  if (workspace) {
    input.image = text(workspace.productImagePath)
    input.output_dir = text(workspace.outputDir)
    input.custom_base_name = sameStyleFileStem(workspace.productImagePath, item.name, t).trim()
    return { kind: 'single', input }
  }
  const batch = batchFilesOf(definition, values)
  if (!batch) return { kind: 'single', input }
  const forPath = (path: string) => {
    const copy: JsonObject = { ...input, [batch.inputField]: path }
    setReferenceMedia(copy, spec.kind, item.filePath)
    if (batch.sourceField !== batch.inputField) delete copy[batch.sourceField]
    return copy
  }
  if (batch.paths.length > 1) return { kind: 'group', inputs: batch.paths.map(forPath) }
  if (batch.paths.length === 1) return { kind: 'single', input: forPath(batch.paths[0]) }
  return { kind: 'single', input }
}

// Image sets.

export interface ImageSetRow extends ImageSetEntry {
  selected: boolean
}

export function imageSetDefaultRatio(definition: ProductDefinition): string {
  const field = findFormField(definition, 'image_ratio')
  if (!field) return '1:1'
  const given = text(field.default)
  return given || fieldOptions(field)[0]?.value || '1:1'
}

export function imageSetFields(definition: ProductDefinition | null | undefined): TaskFormField[] {
  return pickFields(definition, imageSetFieldKeys)
}

// The fields `TaskForm` shows; the folder field is drawn apart, below the entries.
export function imageSetFormFields(fields: readonly TaskFormField[], workspace: boolean): TaskFormField[] {
  return fields.filter((field) => field.key !== 'output_dir' && !(workspace && field.key === 'image'))
}

export function imageSetOpeningState(
  definition: ProductDefinition,
  entry: InspirationEntry,
  workspace: SameStyleWorkspaceContext | undefined,
): { values: FormValues; rows: ImageSetRow[] } {
  const values = overlay(initialFormValues(definition), mergePresetConfigs(entry.presetConfig))
  if (workspace) {
    values.image = [workspace.productImagePath]
    values.output_dir = workspace.outputDir
  }
  const ratio = imageSetDefaultRatio(definition)
  const rows = parseInspirationImageSet(entry).map((image) => ({
    ...image,
    imageRatio: image.imageRatio || ratio,
    selected: true,
  }))
  return { values, rows }
}

export function imageSetProductImages(values: FormValues, workspace: SameStyleWorkspaceContext | undefined): string[] {
  if (workspace) return text(workspace.productImagePath) ? [text(workspace.productImagePath)] : []
  return toStringList(values.image)
}

export function imageSetSubmitProblem(
  definition: ProductDefinition | null | undefined,
  values: FormValues,
  rows: readonly ImageSetRow[],
  estimate: PointsEstimate,
  context: SubmitContext,
): Problem | undefined {
  if (!definition) return { key: 'inspirationPage.definitionNotLoaded' }
  if (!context.token) return { key: 'inspirationPage.loginRequiredCreate' }
  const workspace = context.workspace
  const fields = imageSetFields(definition)
  const shown = [
    ...imageSetFormFields(fields, workspace !== undefined),
    ...(workspace ? [] : fields.filter((field) => field.key === 'output_dir')),
  ]
  const early = missingRequired(shown, values) ?? workspaceProblem(workspace)
  if (early) return early
  if (imageSetProductImages(values, workspace).length === 0) {
    return { key: workspace ? 'inspirationPage.missingBaseImage' : 'inspirationPage.selectAtLeastOneProduct' }
  }
  const selected = rows.filter((row) => row.selected)
  if (selected.length === 0) return { key: 'inspirationPage.selectAtLeastOneSetImage' }
  const noPrompt = selected.find((row) => !row.prompt.trim())
  if (noPrompt) return { key: 'inspirationPage.entryPromptRequired', params: { index: noPrompt.index } }
  const noRatio = selected.find((row) => !row.imageRatio.trim())
  if (noRatio) return { key: 'inspirationPage.entryRatioRequired', params: { index: noRatio.index } }
  return pointsProblem(estimate, context.balance)
}

export function buildImageSetInputs(
  definition: ProductDefinition,
  setName: string,
  values: FormValues,
  rows: readonly ImageSetRow[],
  workspace: SameStyleWorkspaceContext | undefined,
  t: Translate,
): JsonObject[] {
  const baseFields = imageSetFields(definition).filter(
    (field) => field.key !== 'image' && !(workspace && field.key === 'output_dir'),
  )
  const base = formValuesToInput(baseFields, values)
  if (workspace) base.output_dir = text(workspace.outputDir)
  const inputs: JsonObject[] = []
  for (const productImage of imageSetProductImages(values, workspace)) {
    const stem = sameStyleFileStem(productImage, setName, t)
    for (const row of rows.filter((candidate) => candidate.selected)) {
      const input: JsonObject = {
        ...base,
        image: productImage,
        prompt: row.prompt.trim(),
        image_ratio: row.imageRatio.trim(),
        custom_base_name: `${stem}_${row.index}`,
      }
      setReferenceMedia(input, 'image', row.mediaUrl)
      inputs.push(applyOutputPolicyDefaults(definition, input))
    }
  }
  return inputs
}
