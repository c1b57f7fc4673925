// The submission behind the task dialog's run button: ordered checks, the
// prepared task input, the per-product routing to one task or a group, and
// the reporting of failures.
import type { Translate } from '../../shared/i18n/instance'
import type { IpcClient } from '../../shared/ipc'
import type { JsonObject, ProductDefinition, ProductPointsRuleRow } from '../../shared/ipc/types'
import {
  applyOutputPolicyDefaults,
  formValuesToInput,
  initialFormValues,
  isFieldValueEmpty,
  type FormValues,
} from '../../shared/forms/taskFormState'
import { batchFilesOf, pointsPerTask, taskUnitCount } from '../../shared/points/pointsRules'
import { isRuntimeBlocked } from '../../shared/tasks/taskRecords'
import {
  batchColorReplaceType,
  batchVariantReplaceType,
  buildBrushBatchInputs,
  buildVideoReplaceInputs,
  videoProductReplaceType,
  type BuilderDeps,
} from './batchInputBuilders'
import type { PreparationStatus } from './preparationRecords'

export const removeBackgroundPrompt =
  '你是专业电商修图助手。请对输入商品图片执行高质量去背景处理，仅去除背景并将背景替换为纯白色（#FFFFFF，纯色无纹理无阴影）。保持商品主体完整、边缘干净自然、细节清晰（含半透明/反光/镂空区域），避免截断、形变、糊边、白边、黑边与颜色偏移。输出结果需适用于后续电商主图、详情图、广告图与A+页面等场景。'
const preserveSubjectLead = '重点保留主体内容：'
const preserveSubjectTail = '。除背景外不要删除或改写该主体的结构、材质、文字与关键特征。'
const noSubjectSentence = '若图中存在多个元素，以主体商品为优先保留对象，其余非主体背景元素应移除。'

// Backend messages that deserve a toast rather than the inline error line.
const toastMarkers = ['积分', '视频时长须在']

const trimmedText = (value: unknown) => (typeof value === 'string' ? value.trim() : '')

function nameFromField(input: JsonObject, targetKey: string, sourceKey: string): JsonObject {
  const source = trimmedText(input[sourceKey])
  if (trimmedText(input[targetKey]) || !source) return input
  return { ...input, [targetKey]: source }
}

export function applyProductDefaults(productType: string, input: JsonObject): JsonObject {
  switch (productType) {
    case 'cloud.model_generate':
      return nameFromField(input, 'custom_base_name', 'model_name')
    case 'cloud.scene_generate':
      return nameFromField(input, 'custom_base_name', 'scene_name')
    case 'cloud.ecom_remove_background': {
      const { preserve_subject: subject, ...rest } = input
      const kept = trimmedText(subject)
      const tail = kept ? `${preserveSubjectLead}${kept}${preserveSubjectTail}` : noSubjectSentence
      return { ...rest, prompt: `${removeBackgroundPrompt} ${tail}` }
    }
    default:
      return input
  }
}

// Normalised form values, product defaults, then the completed output folder
// and model key. The access token never enters it.
export function prepareTaskInput(product: ProductDefinition, formValues: FormValues): JsonObject {
  const normalized = formValuesToInput(product.form.fields, formValues)
  return applyOutputPolicyDefaults(product, applyProductDefaults(product.productType, normalized))
}

// The per-file batch split of every product without a builder of its own.
export function splitTaskInputs(product: ProductDefinition, prepared: JsonObject, formValues: FormValues): JsonObject[] {
  const split = batchFilesOf(product, formValues)
  if (!split || split.paths.length === 0) return [prepared]
  return split.paths.map((path) => {
    const input: JsonObject = { ...prepared, [split.inputField]: path }
    if (split.sourceField !== split.inputField) delete input[split.sourceField]
    return input
  })
}

type CreateClient = Pick<IpcClient, 'createTask' | 'createTaskGroup'>

// One input goes through create_task, several through create_task_group;
// the answer is the new task's id (a group's root).
export async function createTasks(
  client: CreateClient,
  productType: string,
  inputs: JsonObject[],
  accessToken: string | null,
): Promise<string | undefined> {
  if (inputs.length === 1) return (await client.createTask(productType, inputs[0], accessToken))?.id
  const group = await client.createTaskGroup(productType, inputs, accessToken)
  return group?.root?.id
}

export interface TaskSubmitArgs {
  formValues: FormValues
  hasSelectedProductPackage: boolean
  onTaskCreated: (taskId: string) => void
  pointsBalance: number
  pointsRules: readonly ProductPointsRuleRow[]
  refreshDashboard: () => Promise<unknown> | void
  refreshSessionPoints: () => Promise<unknown> | void
  requiresLocalRuntime: boolean
  runtimeMessage: string | null | undefined
  runtimeReady: boolean
  runtimeState: string | null | undefined
  selectedProductDefinition: ProductDefinition | null | undefined
  selectedProductPreparation: PreparationStatus | null | undefined
  sessionAccessToken: string | null | undefined
  setError: (message: string) => void
  setFormValues: (values: FormValues) => void
  setIsTaskDialogOpen: (open: boolean) => void
}

export interface SubmitEnvironment {
  client: BuilderDeps['client'] & CreateClient & Pick<IpcClient, 'removeFileIfExists'>
  translate: Translate
  localizePreparationMessage: (message: string) => string
  toastError: (message: string) => void
  setSubmitting: (submitting: boolean) => void
  // The product the frame has selected by the time the tasks exist.
  selectedProductType: () => string | undefined
}

type Refusal = { inline: string } | { toast: string }

function checkSubmission(args: TaskSubmitArgs, env: SubmitEnvironment): Refusal | undefined {
  const t = env.translate
  const product = args.selectedProductDefinition
  if (!product) return { inline: t('task.dialog.noProduct') }
  for (const field of product.form.fields) {
    if (field.required === true && isFieldValueEmpty(field, args.formValues[field.key])) {
      return { inline: t('task.dialog.fillRequiredField', { label: field.label }) }
    }
  }
  const preparation = args.selectedProductPreparation
  if (!preparation) return { inline: t('task.dialog.checkingPreparation') }
  if (preparation.status !== 'ready') return { inline: env.localizePreparationMessage(preparation.message ?? '') }

  if (args.requiresLocalRuntime) {
    if (isRuntimeBlocked(args.runtimeState)) return { inline: t('task.dialog.localRuntimeBlocked') }
    if (!args.runtimeReady) return { inline: trimmedText(args.runtimeMessage) || t('task.dialog.runtimeNotReady') }
    if (!args.hasSelectedProductPackage) return { inline: t('task.dialog.missingPackage') }
    return undefined
  }
  if (!trimmedText(args.sessionAccessToken)) return { inline: t('task.dialog.missingAccessToken') }
  const modelKey = typeof args.formValues.model_key === 'string' ? args.formValues.model_key : ''
  const perTask = pointsPerTask(args.pointsRules, product.productType, modelKey, args.formValues)
  const taskCount = taskUnitCount(product, args.formValues)
  const total = perTask * taskCount
  if (total > args.pointsBalance) {
    return { toast: t('task.dialog.insufficientPoints', { total, taskCount, perTask, balance: args.pointsBalance }) }
  }
  return undefined
}

function failureMessage(error: unknown, t: Translate): string {
  if (error instanceof Error && error.message.trim()) return error.message
  if (typeof error === 'string' && error.trim()) return error
  return t('task.dialog.createFailed')
}

async function buildAndCreate(product: ProductDefinition, args: TaskSubmitArgs, env: SubmitEnvironment): Promise<string | undefined> {
  const type = product.productType
  const prepared = prepareTaskInput(product, args.formValues)
  const userToken = trimmedText(args.sessionAccessToken) || null
  const deps: BuilderDeps = { client: env.client, translate: env.translate }

  if (type === batchColorReplaceType || type === batchVariantReplaceType) {
    const variant = type === batchColorReplaceType ? 'color' : 'variant'
    const inputs = await buildBrushBatchInputs(variant, product, prepared, args.formValues, deps)
    return createTasks(env.client, type, inputs, userToken)
  }
  const token = product.executionMode === 'cloud' ? userToken : null
  if (type === videoProductReplaceType) {
    const built = await buildVideoReplaceInputs(product, prepared, args.formValues, deps)
    try {
      return await createTasks(env.client, type, built.inputs, token)
    } catch (error) {
      for (const file of built.stagingFiles) await env.client.removeFileIfExists(file).catch(() => undefined)
      throw error
    }
  }
  return createTasks(env.client, type, splitTaskInputs(product, prepared, args.formValues), token)
}

export async function submitTask(args: TaskSubmitArgs, env: SubmitEnvironment): Promise<void> {
  args.setError('')
  const refusal = checkSubmission(args, env)
  if (refusal) {
    if ('toast' in refusal) env.toastError(refusal.toast)
    else args.setError(refusal.inline)
    return
  }
  const product = args.selectedProductDefinition as ProductDefinition
  env.setSubmitting(true)
  try {
    const taskId = await buildAndCreate(product, args, env)
    if (taskId) args.onTaskCreated(taskId)
    await args.refreshDashboard()
    await args.refreshSessionPoints()
    // Another product opened meanwhile keeps its own form and dialog.
    if (env.selectedProductType() === product.productType) {
      args.setFormValues(initialFormValues(product))
      args.setIsTaskDialogOpen(false)
    }
  } catch (error) {
    const message = failureMessage(error, env.translate)
    if (toastMarkers.some((marker) => message.includes(marker))) env.toastError(message)
    else args.setError(message)
  } finally {
    env.setSubmitting(false)
  }
}
