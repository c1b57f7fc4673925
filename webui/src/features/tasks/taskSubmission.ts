// The submission behind the task dialog's run button: ordered checks, the
// prepared task input, the per-product routing to one task or a group, and
// the reporting of failures.
import { featureProductTypes } from '../../shared/features/vocabulary'
import { applyOutputPolicyDefaults, formValuesToInput, isFieldValueEmpty, type FormValues } from '../../shared/forms/taskFormState'
import { describeFailure, failureText } from '../../shared/i18n/backendMessages'
import type { Translate } from '../../shared/i18n/instance'
import type { IpcClient } from '../../shared/ipc'
import type { JsonObject, ProductDefinition, ProductPointsRuleRow } from '../../shared/ipc/types'
import { pointsPerTask, taskUnitCount } from '../../shared/points/pointsRules'
import { splitTaskInputs } from '../../shared/tasks/batchSplit'
import { isRuntimeBlocked } from '../../shared/tasks/taskRecords'
import { buildBrushBatchInputs, buildVideoReplaceInputs, type BuilderDeps } from './batchInputBuilders'
import type { PreparationStatus } from './preparationRecords'
import type { RuntimeStatusView } from './taskDialogModel'

export const removeBackgroundPrompt =
  '你是专业电商修图助手。请对输入商品图片执行高质量去背景处理，仅去除背景并将背景替换为纯白色（#FFFFFF，纯色无纹理无阴影）。保持商品主体完整、边缘干净自然、细节清晰（含半透明/反光/镂空区域），避免截断、形变、糊边、白边、黑边与颜色偏移。输出结果需适用于后续电商主图、详情图、广告图与A+页面等场景。'
const preserveSubjectLead = '重点保留主体内容：'
const preserveSubjectTail = '。除背景外不要删除或改写该主体的结构、材质、文字与关键特征。'
const noSubjectSentence = '若图中存在多个元素，以主体商品为优先保留对象，其余非主体背景元素应移除。'

// Backend messages that deserve a toast rather than the inline error line,
// told by the text as received.
const toastMarkers = ['积分', '视频时长须在']

const trimmedText = (value: unknown) => (typeof value === 'string' ? value.trim() : '')

function nameFromField(input: JsonObject, targetKey: string, sourceKey: string): JsonObject {
  const source = trimmedText(input[sourceKey])
  if (trimmedText(input[targetKey]) || !source) return input
  return { ...input, [targetKey]: source }
}

export function applyProductDefaults(productType: string, input: JsonObject): JsonObject {
  switch (productType) {
    case featureProductTypes.modelGenerate:
      return nameFromField(input, 'custom_base_name', 'model_name')
    case featureProductTypes.sceneGenerate:
      return nameFromField(input, 'custom_base_name', 'scene_name')
    case featureProductTypes.ecomRemoveBackground: {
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

// What the run button decides on.
export interface SubmissionState {
  product: ProductDefinition | null
  formValues: FormValues
  preparation: PreparationStatus | null
  runtimeStatus: RuntimeStatusView | null
  hasPackage: boolean
  accessToken: string | null | undefined
  pointsRules: readonly ProductPointsRuleRow[]
  pointsBalance: number
}

export interface SubmitEnvironment {
  client: BuilderDeps['client'] & CreateClient & Pick<IpcClient, 'removeFileIfExists'>
  translate: Translate
  localizePreparationMessage: (message: string) => string
  toastError: (message: string) => void
  setError: (message: string, detail?: string) => void
  setSubmitting: (submitting: boolean) => void
  // Runs once the tasks exist; a failure there reads as a failed submission.
  onCreated: (product: ProductDefinition, taskId: string | undefined) => Promise<void>
}

type Refusal = { inline: string } | { toast: string }

function checkSubmission(state: SubmissionState, env: SubmitEnvironment): Refusal | undefined {
  const t = env.translate
  const product = state.product
  if (!product) return { inline: t('task.dialog.noProduct') }
  for (const field of product.form.fields) {
    if (field.required === true && isFieldValueEmpty(field, state.formValues[field.key])) {
      return { inline: t('task.dialog.fillRequiredField', { label: field.label }) }
    }
  }
  const preparation = state.preparation
  if (!preparation) return { inline: t('task.dialog.checkingPreparation') }
  if (preparation.status !== 'ready') return { inline: env.localizePreparationMessage(preparation.message ?? '') }

  if (product.executionMode !== 'cloud') {
    const runtimeState = state.runtimeStatus?.state
    if (isRuntimeBlocked(runtimeState)) return { inline: t('task.dialog.localRuntimeBlocked') }
    if (runtimeState !== 'ready') return { inline: trimmedText(state.runtimeStatus?.message) || t('task.dialog.runtimeNotReady') }
    if (!state.hasPackage) return { inline: t('task.dialog.missingPackage') }
    return undefined
  }
  if (!trimmedText(state.accessToken)) return { inline: t('task.dialog.missingAccessToken') }
  const modelKey = typeof state.formValues.model_key === 'string' ? state.formValues.model_key : ''
  const perTask = pointsPerTask(state.pointsRules, product.productType, modelKey, state.formValues)
  const taskCount = taskUnitCount(product, state.formValues)
  const total = perTask * taskCount
  if (total > state.pointsBalance) {
    return { toast: t('task.dialog.insufficientPoints', { total, count: taskCount, perTask, balance: state.pointsBalance }) }
  }
  return undefined
}

async function buildAndCreate(product: ProductDefinition, state: SubmissionState, env: SubmitEnvironment): Promise<string | undefined> {
  const type = product.productType
  const prepared = prepareTaskInput(product, state.formValues)
  const userToken = trimmedText(state.accessToken) || null
  const deps: BuilderDeps = { client: env.client, translate: env.translate }

  if (type === featureProductTypes.batchColorReplace || type === featureProductTypes.batchVariantReplace) {
    const variant = type === featureProductTypes.batchColorReplace ? 'color' : 'variant'
    const inputs = await buildBrushBatchInputs(variant, product, prepared, state.formValues, deps)
    return createTasks(env.client, type, inputs, userToken)
  }
  const token = product.executionMode === 'cloud' ? userToken : null
  if (type === featureProductTypes.videoProductReplacePreAnalysis) {
    const built = await buildVideoReplaceInputs(product, prepared, state.formValues, deps)
    try {
      return await createTasks(env.client, type, built.inputs, token)
    } catch (error) {
      for (const file of built.stagingFiles) await env.client.removeFileIfExists(file).catch(() => undefined)
      throw error
    }
  }
  return createTasks(env.client, type, splitTaskInputs(product, prepared, state.formValues), token)
}

export async function submitTask(state: SubmissionState, env: SubmitEnvironment): Promise<void> {
  env.setError('')
  const refusal = checkSubmission(state, env)
  if (refusal) {
    if ('toast' in refusal) env.toastError(refusal.toast)
    else env.setError(refusal.inline)
    return
  }
  const product = state.product as ProductDefinition
  env.setSubmitting(true)
  try {
    await env.onCreated(product, await buildAndCreate(product, state, env))
  } catch (error) {
    const { message, detail } = describeFailure(error, env.translate('task.dialog.createFailed'))
    if (toastMarkers.some((marker) => failureText(error).includes(marker))) env.toastError(detail ?? message)
    else env.setError(message, detail)
  } finally {
    env.setSubmitting(false)
  }
}
