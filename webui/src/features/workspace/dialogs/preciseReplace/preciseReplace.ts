// The precise video replacement: its price, the checks before the page's flow
// starts, and the record the flow receives.
import { featureProductTypes } from '../../../../shared/features/vocabulary'
import type { ProductPointsRuleRow } from '../../../../shared/ipc/types'
import { pointsPerTask } from '../../../../shared/points/pointsRules'
import type { Check } from '../kit/submitSteps'
import { maxReplacedNameLength } from '../subjectReplace/videoSubjectReplace'

// The precise replace dialog's texts, named here: their keys are only numbered.
export const texts = {
  configNotLoaded: 'productWorkspace.auto.k65',
  noVideo: 'productWorkspace.auto.k106',
  noSubjectName: 'productWorkspace.auto.k101',
  subjectNameTooLong: 'productWorkspace.auto.k81',
  pipelineFailed: 'productWorkspace.auto.k72',
}

export const preAnalysisType = featureProductTypes.videoProductReplacePreAnalysis
export const preciseAnalysisType = featureProductTypes.videoProductReplacePreciseAnalysis

// What the page's flow receives (field names as it reads them).
export interface PrecisePipelineRequest {
  effectiveBaseImagePath: string
  detailPaths: string[]
  videoPath: string
  replaceSubjectName: string
  preModelKey: string
  preciseModelKey: string
  preciseResolution: string
  preciseRatio: string
  videoDurationRounded: number
  supplementPrompt: string
  preCustomBaseNameUuid: string
}

// Both steps' price; null while the whole-second duration is unknown.
export function precisePoints(
  rules: readonly ProductPointsRuleRow[],
  preModelKey: string,
  outputModelKey: string,
  seconds: number | null,
  resolution: string,
): number | null {
  if (seconds === null) return null
  return (
    pointsPerTask(rules, preAnalysisType, preModelKey, null) +
    pointsPerTask(rules, preciseAnalysisType, outputModelKey, { duration: seconds, resolution })
  )
}

export interface PreciseContext {
  token: string
  definitionsLoaded: boolean
  picture: string
  video: string
  subjectName: string
  productDirPath: string
}

type PreciseCheck = 'token' | 'definitions' | 'picture' | 'video' | 'subject' | 'folder'

// The checks before the video is read again.
export const preciseChecks: Record<PreciseCheck, Check<PreciseContext>> = {
  token: (c) => (c.token ? undefined : { key: 'productWorkspace.shared.loginRequiredSubmit' }),
  definitions: (c) => (c.definitionsLoaded ? undefined : { key: texts.configNotLoaded }),
  picture: (c) => (c.picture ? undefined : { key: 'productWorkspace.shared.missingMainImage' }),
  video: (c) => (c.video.trim() ? undefined : { key: texts.noVideo }),
  subject: (c) => {
    const name = c.subjectName.trim()
    if (!name) return { key: texts.noSubjectName }
    return name.length > maxReplacedNameLength ? { key: texts.subjectNameTooLong } : undefined
  },
  folder: (c) => (c.productDirPath.trim() ? undefined : { key: 'productWorkspace.shared.invalidProductDir' }),
}

export const preciseCheckOrder = ['token', 'definitions', 'picture', 'video', 'subject', 'folder'] as const
