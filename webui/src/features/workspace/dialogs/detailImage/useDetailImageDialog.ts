// The detail image dialog's state: cleared on every opening (and when the
// product changes while open), the screens and their order, the design and
// screen prompts, the ratios, and the two ways of creating tasks.
import { useCallback, useEffect, useMemo, useRef, useState } from 'react'
import { useTranslation } from 'react-i18next'
import { toast } from 'sonner'
import {
  detailStems,
  optionLabel,
  productOptionKeys,
  readDetailPrompts,
  referencePrompt,
  sellingPlatforms,
} from '../../../../shared/features/vocabulary'
import type { FormOption } from '../../../../shared/forms/taskFormState'
import { ipc } from '../../../../shared/ipc'
import type { ProductDefinition, ProductPointsRuleRow } from '../../../../shared/ipc/types'
import type { TasksCreated } from '../../../../shared/tasks/tasksCreated'
import type { WorkspaceProduct } from '../../workspaceProduct'
import {
  acceptedScreenPrompt,
  defaultDetailModel,
  detailCheckOrder,
  detailChecks,
  detailContentComplete,
  detailImageType,
  detailPointsEstimate,
  detailReadinessKeys,
  multiScreenInputs,
  normalizedScreenRatios,
  singleOutputInput,
  texts,
  type DetailScreen,
} from './detailImage'
import { balanceOf, effectivePicture, promptLanguageName, tokenOf, type FrameSession } from '../kit/frameState'
import { errorMessageOf, firstSubmitProblem, readinessProblem, tasksCreatedOf } from '../kit/submitSteps'
import { dialogPlanArgs, useAiPlan, useSelection } from '../kit/aiPlan'
import { useDefinitionSelect } from '../kit/definitionSelect'
import { useExtraPictures } from '../kit/extraPictures'
import { useCategoryGroups, useProductOptions } from '../kit/productOptions'
import { useSubmission } from '../kit/submission'

export interface DetailImageDialogProps {
  open: boolean
  onOpenChange: (open: boolean) => void
  product: WorkspaceProduct
  baseImagePathOverride?: string | null
  session: FrameSession | null
  productDetailImageDefinition: ProductDefinition | null
  pointsRules: readonly ProductPointsRuleRow[]
  onTasksCreated: (created: TasksCreated) => void
}

export type DetailMode = 'multi' | 'single'

const builtInPlatforms: FormOption[] = sellingPlatforms.map(({ id, label }) => ({ label, value: id }))

// Drops the entries of values no longer selected; the same object when none goes.
function keepSelected<T>(map: Readonly<Record<string, T>>, selected: ReadonlySet<string>): Readonly<Record<string, T>> {
  const keys = Object.keys(map)
  if (keys.every((key) => selected.has(key))) return map
  return Object.fromEntries(keys.filter((key) => selected.has(key)).map((key) => [key, map[key]]))
}

export function useDetailImageDialog(p: DetailImageDialogProps) {
  const { t, i18n } = useTranslation()
  const definition = p.productDetailImageDefinition
  const picture = effectivePicture(p.baseImagePathOverride, p.product.baseImagePath)
  const token = tokenOf(p.session)
  const balance = balanceOf(p.session)

  const list = useProductOptions(p.open, token, productOptionKeys.detailImageTypes, i18n.language, p.product.id)
  const candidates = list.options
  const sectionTitle = list.title || t('productWorkspace.shared.detailScreenSelect')
  const categories = useCategoryGroups(candidates)
  const selection = useSelection(candidates)
  const extras = useExtraPictures()
  const [design, setDesign] = useState('')
  const [prompts, setPrompts] = useState<Readonly<Record<string, string>>>({})
  const [ratios, setRatios] = useState<Readonly<Record<string, string>>>({})
  const [reference, setReference] = useState('')
  const [regenerating, setRegenerating] = useState<ReadonlySet<string>>(new Set())
  const [generatingAll, setGeneratingAll] = useState(false)

  const platformSelect = useDefinitionSelect(definition, 'platform_id', builtInPlatforms)
  const model = useDefinitionSelect(definition, 'model_key')
  const languageSelect = useDefinitionSelect(definition, 'image_text_language')
  const ratioSelect = useDefinitionSelect(definition, 'image_ratio')
  const platform = platformSelect.value || 'taobao'
  const modelKey = model.value || defaultDetailModel
  const language = languageSelect.value
  const outputRatio = ratioSelect.value.trim() || '1:1'

  const { reset: resetSelection, selected, ordered } = selection
  const { reset: resetExtras } = extras
  useEffect(() => {
    if (!p.open) return
    resetSelection()
    resetExtras()
    setDesign('')
    setPrompts({})
    setRatios({})
    setReference('')
    setRegenerating(new Set())
  }, [p.open, p.product.id, resetSelection, resetExtras])

  const { setChoice: setPlatform } = platformSelect
  const { setChoice: setModel } = model
  const { setChoice: setLanguage } = languageSelect
  const { setChoice: setRatio } = ratioSelect
  useEffect(() => {
    if (!p.open) return
    for (const choose of [setPlatform, setModel, setLanguage, setRatio]) choose('')
  }, [p.open, p.product.id, definition, setPlatform, setModel, setLanguage, setRatio])

  const ratioOptions = ratioSelect.options
  useEffect(() => {
    setRatios((current) => normalizedScreenRatios(current, ordered, ratioOptions))
    setPrompts((current) => keepSelected(current, selected))
  }, [ordered, selected, ratioOptions])

  const labelOf = useCallback((value: string) => optionLabel(value, candidates), [candidates])
  const screenRatio = useCallback((value: string) => ratios[value] ?? '', [ratios])
  const points = detailPointsEstimate({
    rules: p.pointsRules,
    model: modelKey,
    platform,
    language,
    screenRatios: ordered.map((value) => screenRatio(value) || outputRatio),
  })
  const complete = detailContentComplete(design, ordered, prompts)
  const regeneratingAny = regenerating.size > 0
  const canGenerateAll = ordered.length > 0 && token !== '' && !generatingAll && !regeneratingAny

  const planFor = useCallback(
    (planCandidates: { value: string; label: string }[]) =>
      ipc.planDetailImageScreens(
        dialogPlanArgs({
          token,
          platform,
          productName: p.product.name,
          sellingPoints: p.product.sellingPoints,
          picture,
          candidates: planCandidates,
        }),
      ),
    [token, platform, p.product.name, p.product.sellingPoints, picture],
  )
  const plan = useAiPlan({
    open: p.open,
    token,
    candidates,
    selection,
    plan: planFor,
    noneKey: texts.noPlan,
    doneKey: 'productWorkspace.shared.detailImagePlanApplied',
    busy: generatingAll,
  })
  const runPlan = useCallback(() => {
    if (token && candidates.length === 0) return void toast.error(t(texts.noScreens))
    void plan.run()
  }, [token, candidates.length, plan, t])

  const chooseReference = useCallback((paths: string[]) => {
    const path = (paths[0] ?? '').trim()
    if (!path) return
    setReference(path)
    setDesign((current) => (current.trim() ? current : referencePrompt))
  }, [])

  const latest = useRef({ p, picture, token, balance, points, platform, modelKey, language, outputRatio, ordered, design, prompts, ratios, reference, complete })
  latest.current = { p, picture, token, balance, points, platform, modelKey, language, outputRatio, ordered, design, prompts, ratios, reference, complete }
  const extraPaths = useRef(extras.paths)
  extraPaths.current = extras.paths

  const promptArgs = useCallback(() => {
    const s = latest.current
    return {
      accessToken: s.token,
      platform: s.platform,
      productName: s.p.product.name,
      sellingPoints: s.p.product.sellingPoints,
      productImagePath: s.picture,
      extraProductImagePaths: extraPaths.current,
      referenceImagePaths: s.reference ? [s.reference] : [],
      generationLanguage: s.language,
      promptLanguage: promptLanguageName(i18n.language),
    }
  }, [i18n.language])

  const generateAll = useCallback(async () => {
    const order = latest.current.ordered
    if (order.length === 0) return void toast.error(t('productWorkspace.shared.selectAtLeastOneScreen'))
    if (!latest.current.token) return void toast.error(t('productWorkspace.shared.loginRequiredPrompt'))
    setGeneratingAll(true)
    try {
      const answer = await ipc.generateProductSetPrompts({
        ...promptArgs(),
        mainImageTypes: [],
        detailImageTypes: order,
        detailStructuredLayout: true,
        amazonAPlusModuleRules: undefined,
        marketingContentTypeRules: undefined,
        marketingAdPlatformTypeRules: undefined,
      })
      const read = readDetailPrompts(answer, order.length)
      if (read?.kind === 'structured') {
        setDesign(read.unified)
        setPrompts((current) => ({ ...current, ...Object.fromEntries(order.map((value, index) => [value, read.screens[index]])) }))
        toast.success(t('productWorkspace.shared.detailPromptsGenerated'))
      } else if (read?.kind === 'whole') {
        setDesign(read.prompt)
        toast.warning(t(texts.legacyPrompt))
      } else {
        toast.error(t(texts.noStructuredPrompts))
      }
    } catch (error) {
      toast.error(errorMessageOf(error, t('productWorkspace.shared.promptGenFailed')))
    } finally {
      setGeneratingAll(false)
    }
  }, [promptArgs, t])

  const regenerate = useCallback(
    async (position: number, value: string) => {
      const s = latest.current
      const unified = s.design.trim()
      if (!unified) return void toast.error(t('productWorkspace.shared.fillUnifiedDesignFirst'))
      if (s.ordered[position] !== value) return void toast.error(t('productWorkspace.shared.screenOrderChanged'))
      if (s.ordered.length === 0) return void toast.error(t('productWorkspace.shared.selectAtLeastOneScreen'))
      if (!s.token) return void toast.error(t('productWorkspace.shared.loginRequiredPrompt'))
      const order = s.ordered
      setRegenerating((set) => new Set(set).add(value))
      try {
        const answer = await ipc.generateDetailScreenPrompt({
          ...promptArgs(),
          unifiedDesignSnapshot: unified,
          targetScreenIndex: position,
          screenOrder: order,
          screenPrompts: order.map((entry) => s.prompts[entry] ?? ''),
        })
        const prompt = acceptedScreenPrompt(answer, position, value, order)
        if (prompt === undefined) {
          toast.error(t(texts.noSingleScreen))
          return
        }
        setPrompts((current) => ({ ...current, [value]: prompt }))
        toast.success(t('productWorkspace.shared.screenPromptRegenerated'))
      } catch (error) {
        toast.error(errorMessageOf(error, t('productWorkspace.shared.promptGenFailed')))
      } finally {
        setRegenerating((set) => {
          const next = new Set(set)
          next.delete(value)
          return next
        })
      }
    },
    [promptArgs, t],
  )

  const { submitting, submit } = useSubmission<DetailMode>({
    problem: () => {
      const s = latest.current
      return firstSubmitProblem(
        detailChecks,
        detailCheckOrder,
        {
          token: s.token,
          definitionLoaded: s.p.productDetailImageDefinition !== null,
          complete: s.complete,
          picture: s.picture,
          screenCount: s.ordered.length,
          points: s.points,
          balance: s.balance,
        },
        () => readinessProblem(detailImageType, detailReadinessKeys),
      )
    },
    create: async (mode) => {
      const s = latest.current
      const screens: DetailScreen[] = s.ordered.map((value) => ({
        label: labelOf(value),
        prompt: s.prompts[value] ?? '',
        ratio: s.ratios[value] ?? '',
      }))
      const options = {
        picture: s.picture,
        productDirPath: s.p.product.productDirPath,
        platform: s.platform,
        model: s.modelKey,
        language: s.language,
        outputRatio: s.outputRatio,
        design: s.design.trim(),
        reference: s.reference,
        extraPictures: extraPaths.current,
        stems: detailStems(t),
        screens,
      }
      let created: TasksCreated
      if (mode === 'multi') {
        const group = await ipc.createTaskGroup(detailImageType, multiScreenInputs(options), s.token)
        created = tasksCreatedOf(
          { rootTaskId: group.root.id, childIds: group.children.map((child) => child.id) },
          (index) => screens[index]?.label.trim() || t('productWorkspace.shared.screenFallback', { index: index + 1 }),
        )
      } else {
        const task = await ipc.createTask(detailImageType, singleOutputInput(options), s.token)
        const caption =
          screens.length > 1
            ? t('productWorkspace.shared.detailFullPage', { count: screens.length })
            : screens[0].label.trim() || t('productWorkspace.shared.detailImageShort')
        created = tasksCreatedOf({ rootTaskId: task.id, childIds: [task.id] }, () => caption)
      }
      s.p.onTasksCreated(created)
      toast.success(
        created.children.length > 1
          ? t('productWorkspace.shared.detailTasksCreatedMulti', { count: created.children.length })
          : t('productWorkspace.shared.detailTasksCreatedSingle'),
      )
    },
    failureKey: texts.createFailed,
  })

  const canSubmit = token !== '' && complete && definition !== null && !submitting
  const orderLine = useMemo(() => ordered.map(labelOf).join(' → '), [ordered, labelOf])
  const setScreenPrompt = useCallback((value: string, text: string) => setPrompts((current) => ({ ...current, [value]: text })), [])
  const setScreenRatio = useCallback((value: string, ratio: string) => setRatios((current) => ({ ...current, [value]: ratio })), [])

  return {
    picture,
    token,
    sectionTitle,
    candidates,
    categories,
    selection,
    extras,
    design,
    setDesign,
    prompts,
    setScreenPrompt,
    ratioOptions,
    screenRatio,
    setScreenRatio,
    reference,
    chooseReference,
    clearReference: () => setReference(''),
    regenerating,
    platformSelect,
    model,
    languageSelect,
    ratioSelect,
    plan,
    runPlan,
    points,
    orderLine,
    labelOf,
    canGenerateAll,
    generatingAll,
    generateAll,
    regenerate,
    canSubmit,
    submitting,
    submit,
  }
}
