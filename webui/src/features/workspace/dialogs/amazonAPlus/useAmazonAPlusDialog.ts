// The Amazon A+ dialog's state: cleared on every opening (and when the product
// changes while open), the module checklist and its AI plan, the one prompt,
// the reference picture, the selects and the submission of the task.
import { useCallback, useEffect, useMemo, useRef, useState } from 'react'
import { useTranslation } from 'react-i18next'
import { toast } from 'sonner'
import { optionLabel, productOptionKeys, referencePrompt } from '../../../../shared/features/vocabulary'
import { optionsForField } from '../../../../shared/forms/taskFormState'
import { ipc } from '../../../../shared/ipc'
import type { ProductDefinition, ProductPointsRuleRow } from '../../../../shared/ipc/types'
import type { TasksCreated } from '../../../../shared/tasks/tasksCreated'
import type { WorkspaceProduct } from '../../workspaceProduct'
import {
  amazonAPlusCheckOrder,
  amazonAPlusChecks,
  amazonAPlusEstimate,
  amazonAPlusInput,
  amazonAPlusRatio,
  amazonAPlusReadinessKeys,
  amazonAPlusType,
  amazonPlatform,
  modulesPromptArgs,
  texts,
} from './amazonAPlus'
import { balanceOf, effectivePicture, promptLanguageName, tokenOf, type FrameSession } from '../kit/frameState'
import { createFeatureTasks, errorMessageOf, firstSubmitProblem, readinessProblem, tasksCreatedOf } from '../kit/submitSteps'
import { dialogPlanArgs, useAiPlan, useSelection } from '../kit/aiPlan'
import { useDefinitionSelect } from '../kit/definitionSelect'
import { useExtraPictures } from '../kit/extraPictures'
import { useProductOptions } from '../kit/productOptions'
import { useSubmission } from '../kit/submission'

export interface AmazonAPlusDialogProps {
  open: boolean
  onOpenChange: (open: boolean) => void
  product: WorkspaceProduct
  baseImagePathOverride?: string | null
  session: FrameSession | null
  amazonAPlusDefinition: ProductDefinition | null
  pointsRules: readonly ProductPointsRuleRow[]
  onTasksCreated: (created: TasksCreated) => void
}

export function useAmazonAPlusDialog(p: AmazonAPlusDialogProps) {
  const { t, i18n } = useTranslation()
  const definition = p.amazonAPlusDefinition
  const picture = effectivePicture(p.baseImagePathOverride, p.product.baseImagePath)
  const token = tokenOf(p.session)
  const balance = balanceOf(p.session)

  const list = useProductOptions(p.open, token, productOptionKeys.amazonAPlusModules, i18n.language, p.product.id)
  const candidates = list.options
  const sectionName = list.title || t('productWorkspace.shared.aplusModule')
  const selection = useSelection(candidates)
  const extra = useExtraPictures()
  const [prompt, setPrompt] = useState('')
  const [reference, setReferenceState] = useState('')
  const [ratioChoice, setRatioChoice] = useState('1:1')
  const [generating, setGenerating] = useState(false)
  const model = useDefinitionSelect(definition, 'model_key')
  const language = useDefinitionSelect(definition, 'image_text_language')
  const ratioOptions = useMemo(() => (definition ? optionsForField(definition, 'aspect_ratio') : []), [definition])
  const ratio = amazonAPlusRatio(ratioOptions, ratioChoice)

  const { reset: resetSelection, ordered } = selection
  const { reset: resetExtra } = extra
  useEffect(() => {
    if (!p.open) return
    resetSelection()
    resetExtra()
    setPrompt('')
    setReferenceState('')
    setRatioChoice('1:1')
  }, [p.open, p.product.id, resetSelection, resetExtra])

  // A chosen reference fills an empty prompt with the keep-the-product text.
  const setReference = useCallback((path: string) => {
    setReferenceState(path)
    if (path) setPrompt((text) => (text.trim() ? text : referencePrompt))
  }, [])

  const points = amazonAPlusEstimate(p.pointsRules, model.value, language.value, ratio)
  const orderLine = ordered.map((value) => optionLabel(value, candidates)).join(' → ')

  const plan = useAiPlan({
    open: p.open,
    token,
    candidates,
    selection,
    plan: (offered) =>
      ipc.planAmazonAPlusModules(
        dialogPlanArgs({
          token,
          platform: amazonPlatform,
          productName: p.product.name,
          sellingPoints: p.product.sellingPoints,
          picture,
          candidates: offered,
        }),
      ),
    noneKey: 'productWorkspace.shared.aplusPlanEmpty',
    doneKey: 'productWorkspace.shared.aplusPlanApplied',
    busy: generating,
  })

  const latest = useRef({ p, picture, token, balance, points, model: model.value, language: language.value, ratio, prompt, reference, ordered, extra: extra.paths })
  latest.current = { p, picture, token, balance, points, model: model.value, language: language.value, ratio, prompt, reference, ordered, extra: extra.paths }

  const generatePrompt = useCallback(async () => {
    const s = latest.current
    if (s.ordered.length === 0) return void toast.error(t('productWorkspace.shared.selectAtLeastOneModule'))
    if (!s.token) return void toast.error(t('productWorkspace.shared.loginRequiredPrompt'))
    setGenerating(true)
    try {
      const answer = await ipc.generateProductSetPrompts(
        modulesPromptArgs({
          token: s.token,
          productName: s.p.product.name,
          sellingPoints: s.p.product.sellingPoints,
          picture: s.picture,
          extraPictures: s.extra,
          reference: s.reference,
          modules: s.ordered,
          promptLanguage: promptLanguageName(i18n.language),
        }),
      )
      setPrompt(typeof answer?.detailPrompt === 'string' ? answer.detailPrompt : '')
      toast.success(t(texts.promptsGenerated))
    } catch (error) {
      toast.error(errorMessageOf(error, t('productWorkspace.shared.promptGenFailed')))
    } finally {
      setGenerating(false)
    }
  }, [i18n.language, t])

  const { submitting, submit } = useSubmission({
    problem: () => {
      const s = latest.current
      return firstSubmitProblem(
        amazonAPlusChecks,
        amazonAPlusCheckOrder,
        {
          token: s.token,
          definitionLoaded: s.p.amazonAPlusDefinition !== null,
          prompt: s.prompt,
          picture: s.picture,
          points: s.points,
          balance: s.balance,
        },
        () => readinessProblem(amazonAPlusType, amazonAPlusReadinessKeys),
      )
    },
    create: async () => {
      const s = latest.current
      const input = amazonAPlusInput({
        picture: s.picture,
        language: s.language,
        ratio: s.ratio,
        model: s.model,
        prompt: s.prompt,
        productDirPath: s.p.product.productDirPath,
        extraPictures: s.extra,
        reference: s.reference,
        fallbackStem: t(texts.fallbackStem),
        suffix: t('productWorkspace.shared.amazonAPlusFileSuffix'),
      })
      const created = await createFeatureTasks(amazonAPlusType, [input], s.token)
      s.p.onTasksCreated(tasksCreatedOf(created, () => t('productWorkspace.features.amazonAPlus')))
      toast.success(t(texts.taskCreated))
    },
    failureKey: 'productWorkspace.shared.taskCreateFailed',
  })

  return {
    picture,
    token,
    sectionName,
    candidates,
    selection,
    orderLine,
    extra,
    prompt,
    setPrompt,
    reference,
    setReference,
    model,
    language,
    ratioOptions,
    ratio,
    setRatioChoice,
    points,
    plan,
    generating,
    canGenerate: ordered.length > 0 && token !== '' && !generating && !plan.planning,
    canSubmit: token !== '' && prompt.trim() !== '' && definition !== null && !submitting,
    submitting,
    generatePrompt,
    submit,
  }
}
