// The precise video replace dialog's state: reset on opening, on a product
// change and on a new preselected video; the selects (the resolution follows
// the output model's choice), the measured duration, the price and the hand-over of
// the choices to the page's flow.
import { useCallback } from 'react'
import { useTranslation } from 'react-i18next'
import { toast } from 'sonner'
import { findFormField, optionsForField } from '../../../shared/forms/taskFormState'
import type { ProductDefinition } from '../../../shared/ipc/types'
import { balanceOf, effectivePicture, tokenOf } from '../dialogs/frameState'
import { errorMessageOf, firstSubmitProblem, problemText } from '../dialogs/submitSteps'
import { useDefinitionSelect } from '../dialogs/useFeatureFrame'
import { useSubmitAction } from '../dialogs/useSubmitAction'
import { preciseCheckOrder, preciseChecks, precisePoints, type PrecisePipelineRequest } from './preciseReplace'
import { checkedVideo, useMeasuredDuration } from './useVideoProbe'
import { useSourceVideoForm } from './useSourceVideoForm'
import { newBaseNameUuid, storedChoice, wholeSecondDuration, type SourceVideoDialogProps } from './videoFrame'

export interface VideoPreciseReplaceDialogProps extends SourceVideoDialogProps {
  initialVideoPath?: string | null
  preAnalysisDefinition: ProductDefinition | null
  preciseAnalysisDefinition: ProductDefinition | null
  flowBusy: boolean
  onRunPipeline: (request: PrecisePipelineRequest) => Promise<void>
}

const noopCheck = async () => undefined

export function useVideoPreciseReplaceDialog(p: VideoPreciseReplaceDialogProps) {
  const { t } = useTranslation()
  const picture = effectivePicture(p.baseImagePathOverride, p.product.baseImagePath)
  const token = tokenOf(p.session)
  const balance = balanceOf(p.session)
  const preModel = useDefinitionSelect(p.preAnalysisDefinition, 'model_key')
  const outputModel = useDefinitionSelect(p.preciseAnalysisDefinition, 'model_key')
  const outputModelKey = storedChoice(outputModel)
  const resolutionSelect = useDefinitionSelect(p.preciseAnalysisDefinition, 'resolution', outputModel.value)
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

  const { submitting, submit } = useSubmitAction(async (begin) => {
    const problem = await firstSubmitProblem(
      preciseChecks,
      preciseCheckOrder,
      { token, definitionsLoaded, picture, video, subjectName, productDirPath: p.product.productDirPath },
      noopCheck,
    )
    if (problem) return void toast.error(problemText(problem, t))
    let fresh: number | null
    try {
      fresh = wholeSecondDuration((await checkedVideo(video.trim())).durationSec)
    } catch (error) {
      return void toast.error(errorMessageOf(error, t('productWorkspace.auto.k84')))
    }
    if (fresh === null) return void toast.error(t('productWorkspace.shared.videoDurationUnknown'))
    const cost = precisePoints(p.pointsRules, preModelKey, outputModelKey, fresh, resolution) ?? 0
    if (cost > balance) return void toast.error(t('productWorkspace.shared.insufficientPoints', { cost, balance }))
    begin()
    await p.onRunPipeline({
      effectiveBaseImagePath: picture,
      detailPaths: [...details.paths],
      videoPath: video.trim(),
      replaceSubjectName: subjectName.trim(),
      preModelKey,
      preciseModelKey: outputModelKey,
      preciseResolution: resolution.trim(),
      preciseRatio: ratio.trim(),
      videoDurationRounded: fresh,
      supplementPrompt: extraPrompt.trim(),
      preCustomBaseNameUuid: newBaseNameUuid(),
    })
  }, 'productWorkspace.auto.k72')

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
