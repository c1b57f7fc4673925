// The precise video replace dialog's state: reset on opening, on a product
// change and on a new preselected video; the selects (the resolution follows
// the output model's choice), the measured duration, the price and the hand-over of
// the choices to the page's flow.
import { useCallback } from 'react'
import { findFormField, optionsForField } from '../../../../shared/forms/taskFormState'
import type { ProductDefinition } from '../../../../shared/ipc/types'
import { balanceOf, effectivePicture, tokenOf } from '../kit/frameState'
import { firstSubmitProblem } from '../kit/submitSteps'
import { useDefinitionSelect } from '../kit/definitionSelect'
import { useSubmission } from '../kit/submission'
import { preciseCheckOrder, preciseChecks, precisePoints, texts, type PrecisePipelineRequest } from './preciseReplace'
import { readCheckedVideo, useMeasuredDuration } from '../kit/video/useVideoProbe'
import { useSourceVideoForm } from '../kit/video/useSourceVideoForm'
import { newBaseNameUuid, storedChoice, wholeSecondDuration, type SourceVideoDialogProps } from '../kit/video/videoFrame'

export interface VideoPreciseReplaceDialogProps extends SourceVideoDialogProps {
  initialVideoPath?: string | null
  preAnalysisDefinition: ProductDefinition | null
  preciseAnalysisDefinition: ProductDefinition | null
  flowBusy: boolean
  onRunPipeline: (request: PrecisePipelineRequest) => Promise<void>
}

const noopCheck = async () => undefined

export function useVideoPreciseReplaceDialog(p: VideoPreciseReplaceDialogProps) {
  const picture = effectivePicture(p.baseImagePathOverride, p.product.baseImagePath)
  const token = tokenOf(p.session)
  const balance = balanceOf(p.session)
  const preModel = useDefinitionSelect(p.preAnalysisDefinition, 'model_key')
  const outputModel = useDefinitionSelect(p.preciseAnalysisDefinition, 'model_key')
  const outputModelKey = storedChoice(outputModel)
  const resolutionSelect = useDefinitionSelect(p.preciseAnalysisDefinition, 'resolution', undefined, outputModel.value)
  const ratioSelect = useDefinitionSelect(p.preciseAnalysisDefinition, 'ratio')
  const form = useSourceVideoForm(p.open, p.product.id, p.initialVideoPath, [preModel, outputModel, resolutionSelect, ratioSelect])
  const { video, name: subjectName, extraPrompt, details } = form

  // Another output model starts from the first resolution of its own list.
  const { setChoice: setOutputChoice } = outputModel
  const { setChoice: setResolution } = resolutionSelect
  const preciseDefinition = p.preciseAnalysisDefinition
  const chooseOutputModel = useCallback(
    (model: string) => {
      setOutputChoice(model)
      const field = preciseDefinition ? findFormField(preciseDefinition, 'resolution') : undefined
      const parent = (field?.dependsOn ?? '').trim()
      const options = preciseDefinition ? optionsForField(preciseDefinition, 'resolution', parent ? { [parent]: model } : undefined) : []
      setResolution(options[0]?.value ?? '')
    },
    [preciseDefinition, setOutputChoice, setResolution],
  )

  const measured = useMeasuredDuration(p.open, video)
  const seconds = wholeSecondDuration(measured)
  const preModelKey = storedChoice(preModel)
  const resolution = storedChoice(resolutionSelect)
  const ratio = storedChoice(ratioSelect)
  const points = precisePoints(p.pointsRules, preModelKey, outputModelKey, seconds, resolution)
  const definitionsLoaded = p.preAnalysisDefinition !== null && p.preciseAnalysisDefinition !== null

  // The whole seconds measured by this attempt's checks.
  const submission = useSubmission<{ seconds: number | null }>({
    problem: async (attempt) => {
      const context = { token, definitionsLoaded, picture, video, subjectName, productDirPath: p.product.productDirPath }
      const problem = await firstSubmitProblem(preciseChecks, preciseCheckOrder, context, noopCheck)
      if (problem) return problem
      const read = await readCheckedVideo(video.trim())
      if ('problem' in read) return read.problem
      attempt.seconds = wholeSecondDuration(read.info.durationSec)
      if (attempt.seconds === null) return { key: 'productWorkspace.shared.videoDurationUnknown' }
      const cost = precisePoints(p.pointsRules, preModelKey, outputModelKey, attempt.seconds, resolution) ?? 0
      return cost > balance ? { key: 'productWorkspace.shared.insufficientPoints', params: { cost, balance } } : undefined
    },
    create: (attempt) =>
      p.onRunPipeline({
        effectiveBaseImagePath: picture,
        detailPaths: [...details.paths],
        videoPath: video.trim(),
        replaceSubjectName: subjectName.trim(),
        preModelKey,
        preciseModelKey: outputModelKey,
        preciseResolution: resolution.trim(),
        preciseRatio: ratio.trim(),
        videoDurationRounded: attempt.seconds ?? 0,
        supplementPrompt: extraPrompt.trim(),
        preCustomBaseNameUuid: newBaseNameUuid(),
      }),
    failureKey: texts.pipelineFailed,
  })
  const { submitting } = submission
  const submit = () => submission.submit({ seconds: null })

  const canSubmit =
    token !== '' &&
    definitionsLoaded &&
    picture !== '' &&
    p.product.productDirPath.trim() !== '' &&
    preModelKey !== '' &&
    outputModelKey !== '' &&
    video.trim() !== '' &&
    subjectName.trim() !== '' &&
    seconds !== null &&
    points !== null &&
    !p.flowBusy

  return {
    picture,
    token,
    form,
    preModel,
    outputModel: { ...outputModel, setChoice: chooseOutputModel },
    resolutionSelect,
    ratioSelect,
    points,
    canSubmit,
    submitting,
    submit,
  }
}
