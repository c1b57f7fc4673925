// The spoken commerce video dialog's state: every choice, the detail pictures
// and the extra prompt cleared on opening (and when the product changes while
// open), the duration back at the definition's default.
import { useCallback, useEffect, useRef, useState } from 'react'
import { useTranslation } from 'react-i18next'
import { toast } from 'sonner'
import { choiceLabel } from '../../../../shared/features/videoSettings'
import { ipc } from '../../../../shared/ipc'
import type { ProductDefinition } from '../../../../shared/ipc/types'
import { pointsPerTask } from '../../../../shared/points/pointsRules'
import type { CanvasFrame, TasksCreated } from '../../../../shared/tasks/tasksCreated'
import { balanceOf, effectivePicture, promptLanguageName, tokenOf } from '../kit/frameState'
import type { SourceVideoDialogProps } from '../kit/video/videoFrame'
import { createFeatureTasks, firstSubmitProblem, problemText, readinessProblem, safeFileStem, tasksCreatedOf } from '../kit/submitSteps'
import { useDefinitionSelect } from '../kit/definitionSelect'
import { useListState, usePromptCall, useSubmission } from './dialogActions'
import {
  appendDetailPictures,
  defaultDurationText,
  spokenCheckOrder,
  spokenChecks,
  spokenReadinessKeys,
  spokenTaskInput,
  spokenVideoSeconds,
  spokenVideoType,
} from './spokenVideo'

export interface SpokenCommerceVideoDialogProps extends SourceVideoDialogProps {
  productDefinition: ProductDefinition | null
  onTasksCreated: (created: TasksCreated) => void
  getPlaceholderFrame?: () => CanvasFrame | null | undefined
}

export function useSpokenCommerceVideoDialog(p: SpokenCommerceVideoDialogProps) {
  const { t, i18n } = useTranslation()
  const definition = p.productDefinition
  const picture = effectivePicture(p.baseImagePathOverride, p.product.baseImagePath)
  const token = tokenOf(p.session)
  const balance = balanceOf(p.session)

  const [details, setDetails, detailsNow] = useListState()
  const [extraPrompt, setExtraPrompt] = useState('')
  const { run: runPromptCall, running: generatingPrompt } = usePromptCall(
    {
      emptyKey: 'productWorkspace.shared.invalidPrompt',
      doneKey: 'productWorkspace.shared.spokenPromptGenerated',
      failedKey: 'productWorkspace.shared.promptGenFailed',
    },
    setExtraPrompt,
  )
  const { submit: runSubmission, submitting } = useSubmission('productWorkspace.shared.taskCreateFailed')

  const model = useDefinitionSelect(definition, 'model_key')
  const gender = useDefinitionSelect(definition, 'model_gender')
  const skin = useDefinitionSelect(definition, 'model_skin_tone')
  const age = useDefinitionSelect(definition, 'model_age_stage')
  const race = useDefinitionSelect(definition, 'model_race')
  const language = useDefinitionSelect(definition, 'generation_language')
  const resolution = useDefinitionSelect(definition, 'resolution', undefined, model.value)
  const ratio = useDefinitionSelect(definition, 'ratio')
  const duration = useDefinitionSelect(definition, 'duration', undefined, model.value)
  const defaultDuration = defaultDurationText(definition)
  const durationChoice = duration.options.length > 0 ? duration.value : defaultDuration
  const seconds = spokenVideoSeconds(durationChoice, defaultDuration, model.value)

  const selects = [model, gender, skin, age, race, language, resolution, ratio]
  const resetters = selects.map((select) => select.setChoice)
  const { setChoice: setDurationChoice } = duration
  const reset = useRef({ resetters, setDurationChoice, defaultDuration })
  reset.current = { resetters, setDurationChoice, defaultDuration }
  useEffect(() => {
    if (!p.open) return
    setDetails([])
    setExtraPrompt('')
    for (const clear of reset.current.resetters) clear('')
    reset.current.setDurationChoice(reset.current.defaultDuration)
  }, [p.open, p.product.id, setDetails])

  const addDetails = useCallback(
    (picked: string[]) => {
      const next = appendDetailPictures(detailsNow.current, picked)
      setDetails(next.paths)
      if (next.overflow) toast.warning(t('productWorkspace.shared.extraImagesMax', { max: 3 }))
    },
    [detailsNow, setDetails, t],
  )
  const removeDetail = useCallback((path: string) => setDetails(detailsNow.current.filter((entry) => entry !== path)), [detailsNow, setDetails])

  const unspecified = t('productWorkspace.shared.unspecified')
  const hostLabels = [gender, skin, age, race].map((select) => choiceLabel(select.options, select.value, unspecified))
  const points = pointsPerTask(p.pointsRules, spokenVideoType, model.value, { duration: seconds, resolution: resolution.value })
  const canGeneratePrompt = token !== '' && picture !== '' && definition !== null && !generatingPrompt
  const canSubmit =
    token !== '' &&
    definition !== null &&
    picture !== '' &&
    model.value !== '' &&
    [gender, skin, age, race].every((select) => select.value !== '') &&
    p.product.productDirPath.trim() !== '' &&
    !submitting

  const state = {
    p,
    picture,
    token,
    balance,
    points,
    seconds,
    details,
    extraPrompt,
    hostLabels,
    model: model.value,
    hosts: { model_gender: gender.value, model_skin_tone: skin.value, model_age_stage: age.value, model_race: race.value },
    language: language.value,
    resolution: resolution.value,
    ratio: ratio.value,
  }
  const latest = useRef(state)
  latest.current = state

  const generatePrompt = useCallback(async () => {
    const s = latest.current
    if (!s.token) return void toast.error(t('productWorkspace.shared.loginRequiredPrompt'))
    if (!s.picture) return void toast.error(t('productWorkspace.shared.missingMainImage'))
    if (!s.p.productDefinition) return void toast.error(t('productWorkspace.auto.k60'))
    const [hostGenderLabel, hostSkinLabel, hostAgeLabel, hostRaceLabel] = s.hostLabels
    await runPromptCall(() =>
      ipc.generateSpokenCommerceVideoPrompt({
        accessToken: s.token,
        baseImagePath: s.picture,
        extraProductImagePaths: s.details,
        productName: s.p.product.name,
        sellingPoints: s.p.product.sellingPoints,
        generationLanguage: s.language,
        durationSeconds: s.seconds,
        resolution: s.resolution,
        ratio: s.ratio,
        hostGenderLabel,
        hostSkinLabel,
        hostAgeLabel,
        hostRaceLabel,
        promptLanguage: promptLanguageName(i18n.language),
      }),
    )
  }, [runPromptCall, i18n.language, t])

  const submit = useCallback(
    () =>
      runSubmission(async (begin) => {
        const s = latest.current
        const problem = await firstSubmitProblem(
          spokenChecks,
          spokenCheckOrder,
          {
            token: s.token,
            definitionLoaded: s.p.productDefinition !== null,
            picture: s.picture,
            productDirPath: s.p.product.productDirPath,
            points: s.points,
            balance: s.balance,
          },
          () => readinessProblem(spokenVideoType, spokenReadinessKeys),
        )
        if (problem) return void toast.error(problemText(problem, t))
        begin()
        const label = t('productWorkspace.features.spokenCommerceVideo')
        const input = spokenTaskInput({
          picture: s.picture,
          modelKey: s.model,
          hosts: s.hosts,
          productName: s.p.product.name,
          sellingPoints: s.p.product.sellingPoints,
          language: s.language,
          resolution: s.resolution,
          ratio: s.ratio,
          seconds: s.seconds,
          productDirPath: s.p.product.productDirPath,
          customBaseName: safeFileStem(label, '口播带货视频'),
          details: s.details,
          extraPrompt: s.extraPrompt,
        })
        const created = await createFeatureTasks(spokenVideoType, [input], s.token)
        s.p.onTasksCreated(tasksCreatedOf(created, () => label, s.p.getPlaceholderFrame?.()))
        toast.success(t('productWorkspace.auto.k28'))
      }),
    [runSubmission, t],
  )

  return {
    token,
    details,
    addDetails,
    removeDetail,
    extraPrompt,
    setExtraPrompt,
    model,
    hostSelects: [
      { heading: 'productWorkspace.shared.hostGender', select: gender },
      { heading: 'productWorkspace.shared.hostSkinTone', select: skin },
      { heading: 'productWorkspace.shared.ageStage', select: age },
      { heading: 'productWorkspace.shared.hostEthnicity', select: race },
    ],
    language,
    resolution,
    ratio,
    duration,
    durationChoice,
    canGeneratePrompt,
    generatingPrompt,
    generatePrompt,
    frame: { picture, points, canSubmit, submitting, onSubmit: () => void submit() },
  }
}
