// Test support: what the two video dialogs hand the workspace page's flows.
import type { PrecisePipelineRequest } from '../features/workspace/dialogs/preciseReplace/VideoPreciseReplaceDialog'
import type { ViralReplicaFlowRequest } from '../features/workspace/dialogs/viralReplica/ViralVideoReplicaDialog'

export const preciseRequest: PrecisePipelineRequest = {
  effectiveBaseImagePath: '/ws/mug/base.png',
  detailPaths: ['/ws/mug/side.png'],
  videoPath: '/videos/clip.mp4',
  replaceSubjectName: ' bottle ',
  preModelKey: 'pre-m',
  preciseModelKey: 'precise-m',
  preciseResolution: '720p',
  preciseRatio: '9:16',
  videoDurationRounded: 8,
  supplementPrompt: '',
  preCustomBaseNameUuid: 'uuid-pre',
}

export const viralRequest: ViralReplicaFlowRequest = {
  effectiveBaseImagePath: '/ws/mug/base.png',
  detailPaths: ['/ws/mug/side.png'],
  videoPath: '/videos/ref.mp4',
  characterReferencePath: '/chars/anna.png',
  storyboardModelKey: 'sb-m',
  mergedStoryboardScriptPrompt: 'merged script',
  videoModelKey: 'video-m',
  resolution: '720p',
  ratio: '9:16',
  durationSeconds: 10,
  uuidBaseName: 'uuid-sb',
}
