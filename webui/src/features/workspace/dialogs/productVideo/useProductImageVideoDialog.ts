// The main image video dialog's state: pictures, shots, script, resolution and
// duration cleared on every opening (and when the product changes while
// open); model, language, ratio, narration and subtitles kept.
import { useCallback, useEffect, useMemo, useRef, useState } from 'react'
import { useTranslation } from 'react-i18next'
import { toast } from 'sonner'
import { mainVideoDesiredPath } from '../../../../shared/features/videoSettings'
import type { FormOption } from '../../../../shared/forms/taskFormState'
import { ipc } from '../../../../shared/ipc'
import type { ProductDefinition } from '../../../../shared/ipc/types'
import { fileNameOf, fileStem } from '../../../../shared/media/mediaFiles'
import { pointsPerTask } from '../../../../shared/points/pointsRules'
import type { CanvasFrame, TasksCreated } from '../../../../shared/tasks/tasksCreated'
import { useListState, usePromptCall, useSubmission } from './dialogActions'
import { balanceOf, effectivePicture, promptLanguageName, tokenOf } from '../kit/frameState'
import type { SourceVideoDialogProps } from '../kit/video/videoFrame'
import {
  createFeatureTasks,
  firstSubmitProblem,
  problemText,
  readinessProblem,
  safeFileStem,
  tasksCreatedOf,
} from '../kit/submitSteps'
import { useDefinitionSelect } from '../kit/definitionSelect'
import { useCategoryGroups, useProductOptions } from '../kit/productOptions'
import {
  appendMainVideoExtras,
  choiceIsOn,
  extrasWithFirstFrame,
  extraPictureLimit,
  mainVideoCheckOrder,
  mainVideoChecks,
  mainVideoDefaultDuration,
  mainVideoOptionKey,
  mainVideoReadinessKeys,
  mainVideoSeconds,
  mainVideoTaskInput,
  mainVideoType,
  shotOrder,
  shotOrderLine,
  type PictureChange,
} from './mainVideo'

export interface ProductImageVideoDialogProps extends SourceVideoDialogProps {
  productImageVideoDefinition: ProductDefinition | null
  onTasksCreated: (created: TasksCreated) => void
  getPlaceholderFrame?: () => CanvasFrame | null | undefined
}

export function useProductImageVideoDialog(p: ProductImageVideoDialogProps) {
  const { t, i18n } = useTranslation()
  const definition = p.productImageVideoDefinition
  const picture = effectivePicture(p.baseImagePathOverride, p.product.baseImagePath)
  const token = tokenOf(p.session)
  const balance = balanceOf(p.session)

  const [extras, setExtras, extrasNow] = useListState()
  const [firstFrame, setFirstFrameState] = useState('')
  const firstFrameNow = useRef('')
  const [ticked, setTicked] = useState<string[]>([])
  const [script, setScript] = useState('')
  const { run: runScriptCall, running: generatingScript } = usePromptCall(
    { emptyKey: 'productWorkspace.auto.k67', doneKey: 'productWorkspace.shared.videoScriptGenerated', failedKey: 'productWorkspace.auto.k75' },
    setScript,
  )
  const { submit: runSubmission, submitting } = useSubmission('productWorkspace.shared.taskCreateFailed')

  const model = useDefinitionSelect(definition, 'model_key')
  const language = useDefinitionSelect(definition, 'generation_language')
  const modelContext = model.value || model.options[0]?.value || ''
  const resolution = useDefinitionSelect(definition, 'resolution', undefined, modelContext)
  const ratio = useDefinitionSelect(definition, 'ratio')
  const narration = useDefinitionSelect(definition, 'narration_enabled', undefined, undefined, 'true')
  const subtitleFallback = useMemo<FormOption[]>(
    () => [
      { label: t('productWorkspace.shared.withSubtitles'), value: 'true' },
      { label: t('productWorkspace.shared.withoutSubtitles'), value: 'false' },
    ],
    [t],
  )
  const subtitles = useDefinitionSelect(definition, 'subtitles_enabled', subtitleFallback, undefined, 'true')
  const duration = useDefinitionSelect(definition, 'duration', undefined, modelContext)
  const durationChoice = duration.options.length > 0 ? duration.value : mainVideoDefaultDuration
  const seconds = mainVideoSeconds(durationChoice, model.value)

  const candidates = useProductOptions(p.open, token, mainVideoOptionKey, i18n.language, p.product.id)
  const categories = useCategoryGroups(candidates.options)
  const shots = useMemo(() => shotOrder(ticked, candidates.options), [ticked, candidates.options])
  const tickedSet = useMemo(() => new Set(ticked), [ticked])

  const setFirstFrame = useCallback((path: string) => {
    firstFrameNow.current = path
    setFirstFrameState(path)
  }, [])
  const { setChoice: setResolutionChoice } = resolution
  const { setChoice: setDurationChoice } = duration
  useEffect(() => {
    if (!p.open) return
    setExtras([])
    setFirstFrame('')
    setTicked([])
    setScript('')
    setResolutionChoice('')
    setDurationChoice('')
  }, [p.open, p.product.id, setExtras, setFirstFrame, setResolutionChoice, setDurationChoice])

  const applyExtras = useCallback(
    (change: PictureChange) => {
      setExtras(change.paths)
      if (change.warningKey) toast.warning(t(change.warningKey))
    },
    [setExtras, t],
  )
  const addExtras = useCallback(
    (picked: string[]) => applyExtras(appendMainVideoExtras(extrasNow.current, picked, firstFrameNow.current !== '')),
    [applyExtras, extrasNow],
  )
  const removeExtra = useCallback((path: string) => setExtras(extrasNow.current.filter((entry) => entry !== path)), [setExtras, extrasNow])
  const chooseFirstFrame = useCallback(
    (picked: string[]) => {
      const path = picked.map((entry) => entry.trim()).find(Boolean)
      if (!path) return
      setFirstFrame(path)
      applyExtras(extrasWithFirstFrame(extrasNow.current))
    },
    [applyExtras, extrasNow, setFirstFrame],
  )
  const toggleShot = useCallback(
    (value: string) => setTicked((list) => (list.includes(value) ? list.filter((entry) => entry !== value) : [...list, value])),
    [],
  )

  const points = pointsPerTask(p.pointsRules, mainVideoType, model.value, { duration: seconds, resolution: resolution.value })
  const canGenerateScript = token !== '' && picture !== '' && shots.length > 0 && !generatingScript
  const canSubmit =
    token !== '' &&
    definition !== null &&
    picture !== '' &&
    p.product.productDirPath.trim() !== '' &&
    model.value !== '' &&
    script.trim() !== '' &&
    shots.length > 0 &&
    !submitting

  const state = {
    p,
    picture,
    token,
    balance,
    points,
    seconds,
    shots,
    script,
    extras,
    firstFrame,
    choices: {
      model: model.value,
      language: language.value,
      resolution: resolution.value,
      ratio: ratio.value,
      narration: narration.value,
      subtitles: subtitles.value,
    },
  }
  const latest = useRef(state)
  latest.current = state

  const generateScript = useCallback(async () => {
    const s = latest.current
    if (!s.token) return void toast.error(t('productWorkspace.auto.k96'))
    if (!s.picture) return void toast.error(t('productWorkspace.shared.missingBaseImage'))
    if (s.shots.length === 0) return void toast.error(t('productWorkspace.shared.selectAtLeastOneShot'))
    await runScriptCall(() =>
      ipc.generateMainProductVideoScript({
        accessToken: s.token,
        baseImagePath: s.picture,
        firstFrameImagePath: s.firstFrame,
        extraProductImagePaths: s.extras,
        compositionModules: s.shots,
        durationSeconds: s.seconds,
        generationLanguage: s.choices.language,
        narrationEnabled: choiceIsOn(s.choices.narration),
        subtitlesEnabled: choiceIsOn(s.choices.subtitles),
        productName: s.p.product.name,
        sellingPoints: s.p.product.sellingPoints,
        promptLanguage: promptLanguageName(i18n.language),
      }),
    )
  }, [runScriptCall, i18n.language, t])

  const submit = useCallback(
    () =>
      runSubmission(async (begin) => {
        const s = latest.current
        const problem = await firstSubmitProblem(
          mainVideoChecks,
          mainVideoCheckOrder,
          {
            token: s.token,
            definitionLoaded: s.p.productImageVideoDefinition !== null,
            picture: s.picture,
            productDirPath: s.p.product.productDirPath,
            shots: s.shots,
            script: s.script,
            points: s.points,
            balance: s.balance,
          },
          () => readinessProblem(mainVideoType, mainVideoReadinessKeys),
        )
        if (problem) return void toast.error(problemText(problem, t))
        const suffix = t('productWorkspace.shared.mainProductVideoFileSuffix')
        const fallbackStem = t('productWorkspace.auto.k23')
        const desired = mainVideoDesiredPath(s.p.product.productDirPath, s.picture, suffix, fallbackStem)
        const freePath = await ipc.resolveIncrementalFilePath(desired).catch(() => undefined)
        if (freePath === undefined) return void toast.error(t('productWorkspace.auto.k42'))
        begin()
        const input = mainVideoTaskInput({
          picture: s.picture,
          modelKey: s.choices.model,
          generationLanguage: s.choices.language,
          productName: s.p.product.name,
          sellingPoints: s.p.product.sellingPoints,
          script: s.script,
          resolution: s.choices.resolution,
          ratio: s.choices.ratio,
          seconds: s.seconds,
          narration: s.choices.narration,
          subtitles: s.choices.subtitles,
          customBaseName: safeFileStem(fileStem(fileNameOf(freePath)), `${fallbackStem}${suffix}`),
          productDirPath: s.p.product.productDirPath,
          shots: s.shots,
          extras: s.extras,
          firstFrame: s.firstFrame,
        })
        const created = await createFeatureTasks(mainVideoType, [input], s.token)
        s.p.onTasksCreated(tasksCreatedOf(created, () => t('productWorkspace.features.mainProductVideo'), s.p.getPlaceholderFrame?.()))
        toast.success(t('productWorkspace.auto.k26'))
      }),
    [runSubmission, t],
  )

  return {
    token,
    extras,
    extraLimit: extraPictureLimit(firstFrame !== ''),
    addExtras,
    removeExtra,
    firstFrame,
    chooseFirstFrame,
    clearFirstFrame: () => setFirstFrame(''),
    candidates,
    categories,
    tickedSet,
    toggleShot,
    shots,
    orderLine: shotOrderLine(shots, candidates.options),
    script,
    setScript,
    model,
    language,
    resolution,
    ratio,
    narration,
    subtitles,
    duration,
    durationChoice,
    canGenerateScript,
    generatingScript,
    generateScript,
    frame: { picture, points, canSubmit, submitting, onSubmit: () => void submit() },
  }
}
