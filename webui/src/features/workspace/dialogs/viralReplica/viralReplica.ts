// The viral video replica: its duration and price, the checks before the
// page's flow starts, and the record the flow receives.
import { clampVideoSeconds, numericValue } from '../../../../shared/features/videoSettings'
import { featureProductTypes } from '../../../../shared/features/vocabulary'
import type { ProductPointsRuleRow } from '../../../../shared/ipc/types'
import { isRemoteUrl } from '../../../../shared/points/cloudInputs'
import { pointsPerTask } from '../../../../shared/points/pointsRules'
import type { Check } from '../kit/submitSteps'

// The viral replica dialog's texts, named here: their keys are only numbered.
export const texts = {
  loginRequired: 'productWorkspace.auto.k91',
  configNotLoaded: 'productWorkspace.auto.k9',
  scriptMissing: 'productWorkspace.auto.k98',
  noStoryboard: 'productWorkspace.auto.k66',
  pipelineCreateFailed: 'productWorkspace.auto.k13',
  invalidPicture: 'productWorkspace.auto.k105',
  pictureSelectFailed: 'productWorkspace.auto.k109',
}

export const videoScriptStoryboardType = featureProductTypes.videoScriptStoryboard
export const storyboardToVideoType = featureProductTypes.storyboardToVideo

// What the page's flow receives (field names as it reads them).
export interface ViralReplicaFlowRequest {
  effectiveBaseImagePath: string
  detailPaths: string[]
  videoPath: string
  characterReferencePath: string | null
  storyboardModelKey: string
  mergedStoryboardScriptPrompt: string
  videoModelKey: string
  resolution: string
  ratio: string
  durationSeconds: number
  uuidBaseName: string
}

// The chosen duration to the nearest second within the video model's bounds;
// 5 when it is not a number.
export function viralDurationSeconds(choice: string, videoModelKey: string): number {
  const number = numericValue(choice)
  return Number.isFinite(number) ? clampVideoSeconds(number, videoModelKey) : 5
}

export function viralPoints(
  rules: readonly ProductPointsRuleRow[],
  storyboardModelKey: string,
  videoModelKey: string,
  seconds: number,
  resolution: string,
): number {
  return (
    pointsPerTask(rules, videoScriptStoryboardType, storyboardModelKey, null) +
    pointsPerTask(rules, storyboardToVideoType, videoModelKey, { duration: seconds, resolution })
  )
}

// A reference address is taken as it is; only a local file is measured.
export const needsVideoCheck = (video: string) => !isRemoteUrl(video)

export interface ViralContext {
  token: string
  definitionsLoaded: boolean
  picture: string
  video: string
  script: string
}

type ViralCheck = 'token' | 'definitions' | 'picture' | 'video' | 'script'

// The checks of the start button before the video is read.
export const viralChecks: Record<ViralCheck, Check<ViralContext>> = {
  token: (c) => (c.token ? undefined : { key: texts.loginRequired }),
  definitions: (c) => (c.definitionsLoaded ? undefined : { key: texts.configNotLoaded }),
  picture: (c) => (c.picture ? undefined : { key: 'productWorkspace.shared.missingSelectedImage' }),
  video: (c) => (c.video.trim() ? undefined : { key: 'productWorkspace.shared.selectReferenceVideo' }),
  script: (c) => (c.script.trim() ? undefined : { key: texts.scriptMissing }),
}

export const viralCheckOrder = ['token', 'definitions', 'picture', 'video', 'script'] as const

// The checks of the prompt button, in their order.
export const viralPromptChecks: Record<'token' | 'video' | 'picture', Check<ViralContext>> = {
  token: (c) => (c.token ? undefined : { key: 'productWorkspace.shared.loginRequiredPrompt' }),
  video: viralChecks.video,
  picture: viralChecks.picture,
}

export const viralPromptCheckOrder = ['token', 'video', 'picture'] as const
