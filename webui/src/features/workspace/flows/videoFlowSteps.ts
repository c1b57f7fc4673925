// The task inputs of the workspace's two chained video flows and the texts
// their intermediate tasks end with.
import { featureProductTypes } from '../../../shared/features/vocabulary'
import type { BuildVideoFrameStripPngResult, JsonObject, Task } from '../../../shared/ipc/types'
import { isRemoteUrl, setExtraProductImages, setReferenceImages } from '../../../shared/points/cloudInputs'
import { buildPipelineInputKeys } from '../../pipeline'
import { safeFileStem } from '../dialogs/kit/submitSteps'
import type { PrecisePipelineRequest } from '../dialogs/preciseReplace/VideoPreciseReplaceDialog'
import type { ViralReplicaFlowRequest } from '../dialogs/viralReplica/ViralVideoReplicaDialog'

export const flowProductTypes = {
  preAnalysis: featureProductTypes.videoProductReplacePreAnalysis,
  preciseAnalysis: featureProductTypes.videoProductReplacePreciseAnalysis,
  storyboard: featureProductTypes.videoScriptStoryboard,
  storyboardToVideo: featureProductTypes.storyboardToVideo,
} as const

export const storyboardPollMs = 2000

// Picture references of the pre-analysis task.
const preReferenceLimit = 5

const fallbackStem = 'video'

// The seconds the storyboard script is asked for: the dialog's whole-second
// duration, else the frame strip's (the command wrapper bounds it).
export const storyboardSeconds = (request: PrecisePipelineRequest, strip: BuildVideoFrameStripPngResult) =>
  request.videoDurationRounded || strip.durationSec

export interface PreAnalysisSources {
  strip: BuildVideoFrameStripPngResult
  stagingDir: string
  productDir: string
  // The video the strip was built from: a downloaded copy for an http(s) choice.
  localVideo: string
  script: string
  scriptPath: string
}

export function preAnalysisInput(request: PrecisePipelineRequest, s: PreAnalysisSources): JsonObject {
  const stripPath = s.strip.compositeAbsolutePath
  const input: JsonObject = {
    image: stripPath,
    replace_subject_name: request.replaceSubjectName,
    model_key: request.preModelKey,
    image_ratio: '1:1',
    output_dir: s.stagingDir,
    custom_base_name: safeFileStem(request.preCustomBaseNameUuid, fallbackStem),
    __composite_staging_path: stripPath,
    __keep_composite_staging: true,
    strip_cell_width: s.strip.cellWidth,
    strip_cell_height: s.strip.cellHeight,
    strip_grid_cols: s.strip.gridCols,
    ...buildPipelineInputKeys({
      sourceVideoPath: request.videoPath,
      downloadedVideoLocalPath: isRemoteUrl(request.videoPath) ? s.localVideo : null,
      productOutputDir: s.productDir,
      storyboardScript: s.script,
      storyboardScriptPath: s.scriptPath,
      preciseModelKey: request.preciseModelKey,
      preciseResolution: request.preciseResolution,
      preciseRatio: request.preciseRatio,
      durationSec: request.videoDurationRounded,
      detailImagePaths: request.detailPaths,
    }),
  }
  setReferenceImages(input, request.effectiveBaseImagePath, request.detailPaths, preReferenceLimit)
  const supplement = request.supplementPrompt.trim()
  if (supplement) input.supplement_prompt = supplement
  return input
}

export function storyboardInput(request: ViralReplicaFlowRequest, stagingDir: string): JsonObject {
  const input: JsonObject = {
    image: request.effectiveBaseImagePath,
    model_key: request.storyboardModelKey,
    storyboard_script_prompt: request.mergedStoryboardScriptPrompt,
    ratio: request.ratio,
    output_dir: stagingDir,
    custom_base_name: safeFileStem(request.uuidBaseName, fallbackStem),
  }
  if (request.detailPaths.length > 0) setExtraProductImages(input, request.detailPaths)
  const character = (request.characterReferencePath ?? '').trim()
  if (character) input.reference_image = character
  return input
}

export function storyboardToVideoInput(
  request: ViralReplicaFlowRequest,
  storyboardFile: string,
  productDir: string,
  label: string,
): JsonObject {
  return {
    image: storyboardFile,
    model_key: request.videoModelKey,
    resolution: request.resolution,
    ratio: request.ratio,
    duration: request.durationSeconds,
    narration_enabled: 'true',
    video_storyboard_script: request.mergedStoryboardScriptPrompt,
    custom_base_name: safeFileStem(label, fallbackStem),
    output_dir: productDir,
  }
}

// Why a finished intermediate task did not succeed: its own error text, else
// the cancel text, else the flow's fallback; nothing when it succeeded.
export function unfinishedMessage(
  task: Pick<Task, 'status' | 'error'>,
  texts: { canceled: string; fallback: string },
): string | undefined {
  if (task.status === 'success') return undefined
  const error = typeof task.error === 'string' ? task.error.trim() : ''
  if (error) return error
  return task.status === 'canceled' ? texts.canceled : texts.fallback
}
