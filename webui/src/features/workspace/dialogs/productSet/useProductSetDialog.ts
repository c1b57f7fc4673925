// The product set dialog's state: cleared on every opening (and when the
// product changes while open), the type checklist and its AI plan, one prompt
// and reference per type, the selects and the submission of the group.
import { useCallback, useEffect, useMemo, useRef, useState } from 'react'
import { useTranslation } from 'react-i18next'
import { toast } from 'sonner'
import { defaultSellingPlatform, normalizeRatio, productOptionKeys, sellingPlatforms } from '../../../../shared/features/vocabulary'
import { findFormField, optionsForField, resolveSelectValue, type FormOption } from '../../../../shared/forms/taskFormState'
import { ipc } from '../../../../shared/ipc'
import type { ProductDefinition, ProductPointsRuleRow, TaskFormField } from '../../../../shared/ipc/types'
import type { TasksCreated } from '../../../../shared/tasks/tasksCreated'
import type { WorkspaceProduct } from '../../workspaceProduct'
import { balanceOf, effectivePicture, promptLanguageName, tokenOf, type FrameSession } from '../kit/frameState'
import {
  keepSelected,
  mainPromptOf,
  productSetCheckOrder,
  productSetChecks,
  productSetComplete,
  productSetEstimate,
  productSetInputs,
  productSetReadinessKeys,
  productSetType,
  texts,
  typeLabelOf,
  typePromptArgs,
} from './productSet'
import { errorMessageOf, firstSubmitProblem, readinessProblem, tasksCreatedOf } from '../kit/submitSteps'
import { dialogPlanArgs, useAiPlan, useSelection } from '../kit/aiPlan'
import { runBatchPrompts } from '../kit/batchPrompts'
import { useDefinitionSelect } from '../kit/definitionSelect'
import { useExtraPictures } from '../kit/extraPictures'
import { useCategoryGroups, useProductOptions } from '../kit/productOptions'
import { useSubmission } from '../kit/submission'

export interface ProductSetDialogProps {
  open: boolean
  onOpenChange: (open: boolean) => void
  product: WorkspaceProduct
  baseImagePathOverride?: string | null
  session: FrameSession | null
  productSetDefinition: ProductDefinition | null
  pointsRules: readonly ProductPointsRuleRow[]
  onTasksCreated: (created: TasksCreated) => void
}

const noPlatformField: TaskFormField = { key: 'platform_id', label: '', type: 'select', required: false }
const builtInPlatforms: FormOption[] = sellingPlatforms.map((platform) => ({ label: platform.label, value: platform.id }))

// The platform select: the definition's `platform_id` options, else the
// built-in platforms; "taobao" when nothing resolves.
export function usePlatformSelect(definition: ProductDefinition | null) {
  const [choice, setChoice] = useState('')
  const own = useMemo(() => (definition ? optionsForField(definition, 'platform_id') : []), [definition])
  const options = own.length > 0 ? own : builtInPlatforms
  const field = definition ? findFormField(definition, 'platform_id') : undefined
  const resolved = resolveSelectValue(field ?? noPlatformField, options, choice)
  useEffect(() => {
    if (resolved !== choice) setChoice(resolved)
  }, [resolved, choice])
  return { options, value: resolved || defaultSellingPlatform, setChoice }
}

export function useProductSetDialog(p: ProductSetDialogProps) {
  const { t, i18n } = useTranslation()
  const definition = p.productSetDefinition
  const picture = effectivePicture(p.baseImagePathOverride, p.product.baseImagePath)
  const token = tokenOf(p.session)
  const balance = balanceOf(p.session)

  const list = useProductOptions(p.open, token, productOptionKeys.mainImageTypes, i18n.language, p.product.id)
  const candidates = list.options
  const title = list.title || t('productWorkspace.shared.mainImageTypeSelect')
  const categories = useCategoryGroups(candidates)
  const selection = useSelection(candidates)
  const extra = useExtraPictures()
  const [prompts, setPrompts] = useState<Record<string, string>>({})
  const [references, setReferences] = useState<Record<string, string>>({})
  const [ratioChoice, setRatioChoice] = useState('1:1')
  const [generatingTypes, setGeneratingTypes] = useState<readonly string[]>([])
  const [generatingAll, setGeneratingAll] = useState(false)
  const platform = usePlatformSelect(definition)
  const model = useDefinitionSelect(definition, 'model_key')
  const language = useDefinitionSelect(definition, 'image_text_language')
  const ratio = normalizeRatio(ratioChoice)

  const { reset: resetSelection, selected, ordered } = selection
  const { reset: resetExtra } = extra
  const { setChoice: setPlatformChoice } = platform
  useEffect(() => {
    if (!p.open) return
    resetSelection()
    resetExtra()
    setPrompts({})
    setReferences({})
    setRatioChoice('1:1')
    setPlatformChoice('')
  }, [p.open, p.product.id, resetSelection, resetExtra, setPlatformChoice])

  // Per-type entries live only while their type is selected.
  const selectedNow = useRef(selected)
  selectedNow.current = selected
  useEffect(() => {
    setPrompts((map) => keepSelected(map, selected))
    setReferences((map) => keepSelected(map, selected))
  }, [selected])
  const writePrompt = useCallback((type: string, text: string) => {
    if (selectedNow.current.has(type)) setPrompts((map) => ({ ...map, [type]: text }))
  }, [])
  const setReference = useCallback((type: string, path: string) => {
    if (!selectedNow.current.has(type)) return
    setReferences((map) => {
      const next = { ...map }
      if (path.trim()) next[type] = path.trim()
      else delete next[type]
      return next
    })
  }, [])

  const choices = { platform: platform.value, model: model.value, language: language.value, ratio }
  const estimate = productSetEstimate(p.pointsRules, choices, ordered.length)
  const complete = productSetComplete(ordered, prompts)
  const labelOf = useCallback((value: string) => typeLabelOf(value, candidates), [candidates])

  const latest = useRef({ p, picture, token, balance, choices, extra: extra.paths, references, prompts, ordered, candidates, estimate, complete })
  latest.current = { p, picture, token, balance, choices, extra: extra.paths, references, prompts, ordered, candidates, estimate, complete }

  const requestPrompt = useCallback(
    async (type: string) => {
      const s = latest.current
      const answer = await ipc.generateProductSetPrompts(
        typePromptArgs({
          token: s.token,
          platform: s.choices.platform,
          productName: s.p.product.name,
          sellingPoints: s.p.product.sellingPoints,
          picture: s.picture,
          extraPictures: s.extra,
          reference: s.references[type] ?? '',
          type,
          language: s.choices.language,
          promptLanguage: promptLanguageName(i18n.language),
        }),
      )
      return mainPromptOf(answer, type)
    },
    [i18n.language],
  )

  const generateAll = useCallback(async () => {
    const s = latest.current
    if (s.ordered.length === 0) return void toast.error(t('productWorkspace.shared.selectAtLeastOneMainType'))
    if (!s.token) return void toast.error(t('productWorkspace.shared.loginRequiredPrompt'))
    setGeneratingAll(true)
    try {
      await runBatchPrompts(
        s.ordered.map((value) => ({ value, label: typeLabelOf(value, s.candidates) })),
        requestPrompt,
        writePrompt,
        {
          allKey: 'productWorkspace.shared.mainImagePromptsGenerated',
          oneKey: texts.promptsGenerated,
          someFailedKey: 'productWorkspace.shared.mainImagePromptsPartialFailed',
          failedParam: 'types',
        },
        t,
      )
    } finally {
      setGeneratingAll(false)
    }
  }, [requestPrompt, writePrompt, t])

  const generateOne = useCallback(
    async (type: string) => {
      const s = latest.current
      if (!s.token) return void toast.error(t('productWorkspace.shared.loginRequiredPrompt'))
      if (!s.picture) return void toast.error(t('productWorkspace.shared.missingProductImage'))
      setGeneratingTypes((types) => [...types, type])
      try {
        writePrompt(type, await requestPrompt(type))
        toast.success(t(texts.promptGenerated))
      } catch (error) {
        toast.error(errorMessageOf(error, t('productWorkspace.shared.promptGenFailed')))
      } finally {
        setGeneratingTypes((types) => types.filter((entry) => entry !== type))
      }
    },
    [requestPrompt, writePrompt, t],
  )

  const plan = useAiPlan({
    open: p.open,
    token,
    candidates,
    selection,
    plan: (offered) =>
      ipc.planMainImageTypes(
        dialogPlanArgs({
          token,
          platform: platform.value,
          productName: p.product.name,
          sellingPoints: p.product.sellingPoints,
          picture,
          candidates: offered,
        }),
      ),
    noneKey: 'productWorkspace.shared.mainImagePlanEmpty',
    doneKey: 'productWorkspace.shared.mainImagePlanApplied',
    busy: generatingAll,
  })
  const { run: runPlan } = plan
  const runAiPlan = useCallback(() => {
    const s = latest.current
    if (s.token && s.candidates.length === 0) return void toast.error(t(texts.noTypes))
    return runPlan()
  }, [runPlan, t])

  const { submitting, submit } = useSubmission({
    problem: () => {
      const s = latest.current
      return firstSubmitProblem(
        productSetChecks,
        productSetCheckOrder,
        {
          token: s.token,
          definitionLoaded: s.p.productSetDefinition !== null,
          complete: s.complete,
          picture: s.picture,
          count: s.ordered.length,
          estimate: s.estimate,
          balance: s.balance,
        },
        () => readinessProblem(productSetType, productSetReadinessKeys),
      )
    },
    create: async () => {
      const s = latest.current
      const inputs = productSetInputs({
        ...s.choices,
        picture: s.picture,
        productDirPath: s.p.product.productDirPath,
        ordered: s.ordered,
        candidates: s.candidates,
        prompts: s.prompts,
        references: s.references,
        extraPictures: s.extra,
      })
      // A group even for one type.
      const group = await ipc.createTaskGroup(productSetType, inputs, s.token)
      const labels = s.ordered.map((value) => typeLabelOf(value, s.candidates).trim())
      const created = { rootTaskId: group.root.id, childIds: group.children.map((child) => child.id) }
      s.p.onTasksCreated(tasksCreatedOf(created, (index) => labels[index] || t('productWorkspace.shared.mainImageFallback', { index: index + 1 })))
      toast.success(t('productWorkspace.shared.mainSetTasksCreated', { count: inputs.length }))
    },
    failureKey: 'productWorkspace.shared.taskCreateFailed',
  })

  return {
    picture,
    token,
    title,
    candidates,
    categories,
    selection,
    labelOf,
    extra,
    prompts,
    writePrompt,
    references,
    setReference,
    platform,
    model,
    language,
    ratio,
    setRatioChoice,
    estimate,
    plan,
    runAiPlan,
    generatingAll,
    generatingTypes,
    canGenerateAll: ordered.length > 0 && token !== '' && !generatingAll && generatingTypes.length === 0,
    canSubmit: token !== '' && complete && definition !== null && !submitting,
    submitting,
    generateAll,
    generateOne,
    submit,
  }
}
