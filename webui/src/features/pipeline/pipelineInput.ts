// The hand-over between the pre-analysis task of a precise video replacement
// and the precise-analysis task that continues it.
import { featureProductTypes } from '../../shared/features/vocabulary'
import type { JsonObject, Task } from '../../shared/ipc/types'

export const preAnalysisProductType = featureProductTypes.videoProductReplacePreAnalysis
export const preciseAnalysisProductType = featureProductTypes.videoProductReplacePreciseAnalysis

const pipelineMarkKey = '__video_precise_pipeline'
const preTaskIdKey = '__pipeline_pre_task_id'
const defaultRatio = '9:16'
const maxExtraProductImages = 4
const maxReferenceImages = 5

const terminalStatuses = ['success', 'failed', 'partial_success', 'canceled']

export interface PipelineHandOver {
  sourceVideoPath: string
  downloadedVideoLocalPath?: string | null
  productOutputDir: string
  storyboardScript: string
  storyboardScriptPath: string
  preciseModelKey: string
  preciseResolution: string
  preciseRatio: string
  // Whole seconds.
  durationSec: number
  detailImagePaths: string[]
}

export interface PipelineContext {
  sourceVideoPath: string
  downloadedVideoLocalPath: string
  productOutputDir: string
  storyboardScript: string
  storyboardScriptPath: string
  referenceImage: string
  referenceImages: string[]
  preciseModelKey: string
  preciseResolution: string
  preciseRatio: string
  durationSec: number
  detailImagePaths: string[]
  compositeStagingPath: string
  replaceSubjectName: string
  supplementPrompt: string
}

export interface PreciseReferences {
  mainReference: string
  extraImages: string[]
  referenceImages: string[]
}

const isObject = (value: unknown): value is JsonObject =>
  typeof value === 'object' && value !== null && !Array.isArray(value)

const text = (value: unknown): string => (typeof value === 'string' ? value.trim() : '')

const textList = (value: unknown): string[] => (Array.isArray(value) ? value.map(text).filter((item) => item !== '') : [])

const finiteNumber = (value: unknown): value is number => typeof value === 'number' && Number.isFinite(value)

export function isHttpUrl(value: string): boolean {
  return /^https?:\/\//i.test(value.trim())
}

export function isTerminalStatus(status: string): boolean {
  return terminalStatuses.includes(status)
}

export function buildPipelineInputKeys(handOver: PipelineHandOver): JsonObject {
  const downloaded = text(handOver.downloadedVideoLocalPath)
  return {
    [pipelineMarkKey]: true,
    __pipeline_source_video_path: handOver.sourceVideoPath,
    ...(downloaded ? { __pipeline_downloaded_video_local_path: downloaded } : {}),
    __pipeline_product_output_dir: handOver.productOutputDir,
    __pipeline_storyboard_script: handOver.storyboardScript,
    __pipeline_storyboard_script_path: handOver.storyboardScriptPath,
    __pipeline_precise_model_key: handOver.preciseModelKey,
    __pipeline_precise_resolution: handOver.preciseResolution,
    __pipeline_precise_ratio: handOver.preciseRatio,
    __pipeline_duration: handOver.durationSec,
    __pipeline_detail_image_paths: handOver.detailImagePaths.slice(0, maxExtraProductImages),
  }
}

export function isPipelinePreTask(task: Task): boolean {
  return task.productType === preAnalysisProductType && isObject(task.input) && task.input[pipelineMarkKey] === true
}

// The id of the pre-analysis task a precise task continues; nothing for other tasks.
export function preTaskIdOfPrecise(task: Task): string | undefined {
  if (task.productType !== preciseAnalysisProductType || !isObject(task.input)) return undefined
  const preTaskId = task.input[preTaskIdKey]
  return typeof preTaskId === 'string' ? preTaskId : undefined
}

export function findPreciseTask(tasks: readonly Task[], preTaskId: string): Task | undefined {
  return tasks.find((task) => preTaskIdOfPrecise(task) === preTaskId)
}

export function readPipelineContext(task: Task): PipelineContext | null {
  const input = task.input
  if (!isObject(input) || input[pipelineMarkKey] !== true) return null
  const context: PipelineContext = {
    sourceVideoPath: text(input.__pipeline_source_video_path),
    downloadedVideoLocalPath: text(input.__pipeline_downloaded_video_local_path),
    productOutputDir: text(input.__pipeline_product_output_dir),
    storyboardScript: text(input.__pipeline_storyboard_script),
    storyboardScriptPath: text(input.__pipeline_storyboard_script_path),
    referenceImage: text(input.reference_image),
    referenceImages: textList(input.reference_images),
    preciseModelKey: text(input.__pipeline_precise_model_key),
    preciseResolution: text(input.__pipeline_precise_resolution),
    preciseRatio: text(input.__pipeline_precise_ratio),
    durationSec: finiteNumber(input.__pipeline_duration) ? input.__pipeline_duration : 0,
    detailImagePaths: textList(input.__pipeline_detail_image_paths),
    compositeStagingPath: text(input.__composite_staging_path),
    replaceSubjectName: text(input.replace_subject_name),
    supplementPrompt: text(input.supplement_prompt),
  }
  const required = [
    context.sourceVideoPath,
    context.productOutputDir,
    context.storyboardScript,
    context.storyboardScriptPath,
    context.referenceImage,
    context.preciseModelKey,
    context.compositeStagingPath,
    context.replaceSubjectName,
  ]
  return required.every((value) => value !== '') ? context : null
}

export function pickPreciseReferenceImages(context: PipelineContext): PreciseReferences {
  const mainReference = context.referenceImage
  const candidates =
    context.detailImagePaths.length > 0
      ? context.detailImagePaths
      : context.referenceImages.filter((image) => image !== mainReference)
  const extraImages = candidates.filter((image) => !isHttpUrl(image)).slice(0, maxExtraProductImages)
  return { mainReference, extraImages, referenceImages: [mainReference, ...extraImages].slice(0, maxReferenceImages) }
}

// A folder as tasks are compared by it: trimmed, "/" only, no trailing "/".
export function normalizeFolder(path: string): string {
  return path.trim().replace(/\\/g, '/').replace(/\/+$/, '')
}

// The workspace page follows only the pipelines of its own product folder.
export function belongsToProductFolder(task: Task, context: PipelineContext, productDir: string): boolean {
  const folder = normalizeFolder(productDir)
  if (normalizeFolder(context.productOutputDir) === folder) return true
  const outputDir = isObject(task.input) ? task.input.output_dir : undefined
  return typeof outputDir === 'string' && normalizeFolder(outputDir) === `${folder}/.tmp`
}

export function buildPreciseAnalysisInput(
  preTask: Task,
  context: PipelineContext,
  image: string,
  customBaseName: string,
): JsonObject {
  const preInput = isObject(preTask.input) ? preTask.input : {}
  const references = pickPreciseReferenceImages(context)
  const sourceReferenceVideo =
    context.downloadedVideoLocalPath || (isHttpUrl(context.sourceVideoPath) ? '' : context.sourceVideoPath)
  const firstDetails = context.detailImagePaths.slice(0, maxExtraProductImages)
  const localDetails = firstDetails.filter((path) => !isHttpUrl(path))
  const remoteDetails = firstDetails.filter(isHttpUrl)
  const input: JsonObject = {
    image,
    __composite_staging_path: context.compositeStagingPath,
    [preTaskIdKey]: preTask.id,
    reference_image: references.mainReference,
    reference_images: references.referenceImages,
    model_key: context.preciseModelKey,
    output_dir: context.productOutputDir,
    custom_base_name: customBaseName,
    duration: context.durationSec,
    generate_audio: false,
    replace_subject_name: context.replaceSubjectName,
    ratio: context.preciseRatio || defaultRatio,
    video_storyboard_script: context.storyboardScript,
    video_storyboard_script_path: context.storyboardScriptPath,
  }
  for (const key of ['strip_cell_width', 'strip_cell_height', 'strip_grid_cols']) {
    if (finiteNumber(preInput[key])) input[key] = preInput[key]
  }
  if (sourceReferenceVideo) input.source_reference_video_path = sourceReferenceVideo
  if (localDetails.length > 0) input.extra_product_images = localDetails
  if (remoteDetails.length > 0) input.extra_product_image_urls = remoteDetails
  if (context.preciseResolution) input.resolution = context.preciseResolution
  if (context.supplementPrompt) input.supplement_prompt = context.supplementPrompt
  return input
}
