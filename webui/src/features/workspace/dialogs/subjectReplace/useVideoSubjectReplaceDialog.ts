// The video subject replace dialog's state: reset on opening, on a product
// change and on a new preselected video; the selects, the duration and the
// submission of its one task.
import { useEffect, useState } from 'react'
import { useTranslation } from 'react-i18next'
import { toast } from 'sonner'
import type { ProductDefinition } from '../../../../shared/ipc/types'
import { pointsPerTask } from '../../../../shared/points/pointsRules'
import type { CanvasFrame, TasksCreated } from '../../../../shared/tasks/tasksCreated'
import { balanceOf, effectivePicture, tokenOf } from '../kit/frameState'
import { createFeatureTasks, firstSubmitProblem, readinessProblem, tasksCreatedOf } from '../kit/submitSteps'
import { useDefinitionSelect } from '../kit/definitionSelect'
import { useSubmission } from '../kit/submission'
import { useSourceVideoForm } from '../kit/video/useSourceVideoForm'
import { storedChoice, type SourceVideoDialogProps } from '../kit/video/videoFrame'
import {
  durationField,
  durationSeconds,
  subjectReplaceCheckOrder,
  subjectReplaceChecks,
  subjectReplaceInput,
  subjectReplaceReadinessKeys,
  texts,
  videoSubjectReplaceType,
} from './videoSubjectReplace'

export interface VideoProductReplaceDialogProps extends SourceVideoDialogProps {
  initialVideoPath?: string | null
  productDefinition: ProductDefinition | null
  onTasksCreated: (created: TasksCreated) => void
  getPlaceholderFrame?: () => CanvasFrame | null | undefined
}

export function useVideoSubjectReplaceDialog(p: VideoProductReplaceDialogProps) {
  const { t } = useTranslation()
  const definition = p.productDefinition
  const picture = effectivePicture(p.baseImagePathOverride, p.product.baseImagePath)
  const token = tokenOf(p.session)
  const balance = balanceOf(p.session)
  const [durationText, setDurationText] = useState('')
  const model = useDefinitionSelect(definition, 'model_key')
  const language = useDefinitionSelect(definition, 'generation_language')
  const resolutionSelect = useDefinitionSelect(definition, 'resolution')
  const ratioSelect = useDefinitionSelect(definition, 'ratio')
  const duration = durationField(definition)
  const form = useSourceVideoForm(p.open, p.product.id, p.initialVideoPath, [model, language, resolutionSelect, ratioSelect])
  const { video, name: replacedName, extraPrompt, details } = form

  useEffect(() => {
    if (p.open) setDurationText(String(duration.fallback))
  }, [p.open, duration.fallback])

  const seconds = durationSeconds(durationText, duration)
  const resolution = storedChoice(resolutionSelect)
  const ratio = storedChoice(ratioSelect)
  const modelKey = storedChoice(model)
  const generationLanguage = storedChoice(language)
  const points = pointsPerTask(p.pointsRules, videoSubjectReplaceType, modelKey, { duration: seconds, resolution })
  const { submitting, submit } = useSubmission({
    problem: () =>
      firstSubmitProblem(
        subjectReplaceChecks,
        subjectReplaceCheckOrder,
        {
          token,
          definitionLoaded: definition !== null,
          picture,
          video,
          replacedName,
          productDirPath: p.product.productDirPath,
          points,
          balance,
        },
        () => readinessProblem(videoSubjectReplaceType, subjectReplaceReadinessKeys),
      ),
    create: async () => {
      const label = t('productWorkspace.features.videoProductReplace')
      const input = subjectReplaceInput({
        picture,
        video,
        replacedName,
        modelKey,
        generationLanguage,
        resolution,
        ratio,
        duration: seconds,
        detailPaths: details.paths,
        extraPrompt,
        productDirPath: p.product.productDirPath,
        label,
      })
      const created = await createFeatureTasks(videoSubjectReplaceType, [input], token)
      p.onTasksCreated(tasksCreatedOf(created, () => label, p.getPlaceholderFrame?.()))
      toast.success(t(texts.taskCreated))
    },
    failureKey: 'productWorkspace.shared.taskCreateFailed',
  })

  const canSubmit =
    token !== '' &&
    definition !== null &&
    picture !== '' &&
    p.product.productDirPath.trim() !== '' &&
    modelKey !== '' &&
    video.trim() !== '' &&
    replacedName.trim() !== '' &&
    !submitting

  return {
    picture,
    token,
    form,
    durationText,
    setDurationText,
    duration,
    model,
    language,
    resolutionSelect,
    ratioSelect,
    points,
    canSubmit,
    submitting,
    submit,
  }
}
