// The product scene dialog's state: cleared on every opening (and when the
// product changes while open), the scene library, the selects, the prompt
// and the submission.
import { useCallback, useEffect, useRef, useState } from 'react'
import { useTranslation } from 'react-i18next'
import { toast } from 'sonner'
import { ipc } from '../../../shared/ipc'
import type { ProductDefinition, ProductPointsRuleRow } from '../../../shared/ipc/types'
import { pointsPerTask } from '../../../shared/points/pointsRules'
import type { TasksCreated } from '../../../shared/tasks/tasksCreated'
import type { WorkspaceProduct } from '../workspaceProduct'
import { balanceOf, effectivePicture, promptLanguageName, tokenOf, type FrameSession } from './frameState'
import { noPictureChoice, useLibraryPictures, type PictureChoice } from './libraryPicture'
import { productSceneType, sceneCheckOrder, sceneChecks, sceneReadinessKeys, sceneTaskInput } from './productScene'
import { useDefinitionSelect, useFeatureDialogOwner, useSubmission } from './useFeatureFrame'
import { createFeatureTasks, errorMessageOf, firstSubmitProblem, readinessProblem, tasksCreatedOf } from './submitSteps'

export interface ProductSceneDialogProps {
  open: boolean
  onOpenChange: (open: boolean) => void
  product: WorkspaceProduct
  baseImagePathOverride?: string | null
  session: FrameSession | null
  productSceneDefinition: ProductDefinition | null
  pointsRules: readonly ProductPointsRuleRow[]
  onTasksCreated: (created: TasksCreated) => void
}

const loadScenes = () => ipc.listSceneLibraryItems()

export function useProductSceneDialog(p: ProductSceneDialogProps) {
  const { t, i18n } = useTranslation()
  const definition = p.productSceneDefinition
  const picture = effectivePicture(p.baseImagePathOverride, p.product.baseImagePath)
  const token = tokenOf(p.session)
  const balance = balanceOf(p.session)

  const [search, setSearch] = useState('')
  const [choice, setChoice] = useState<PictureChoice>(noPictureChoice)
  const [extraPrompt, setExtraPrompt] = useState('')
  const [preview, setPreview] = useState('')
  const [generatingPrompt, setGeneratingPrompt] = useState(false)
  const model = useDefinitionSelect(definition, 'model_key')
  const ratioSelect = useDefinitionSelect(definition, 'image_ratio')
  const ratio = ratioSelect.value.trim() || '1:1'
  const library = useLibraryPictures(p.open, loadScenes, 'productWorkspace.shared.loadScenesFailed')

  const { setChoice: setModelChoice } = model
  const { setChoice: setRatioChoice } = ratioSelect
  useEffect(() => {
    if (!p.open) return
    setSearch('')
    setChoice(noPictureChoice)
    setModelChoice('')
    setRatioChoice('')
    setExtraPrompt('')
    setPreview('')
  }, [p.open, p.product.id, setModelChoice, setRatioChoice])

  const points = pointsPerTask(p.pointsRules, productSceneType, model.value, null)
  const latest = useRef({ p, picture, token, balance, points, model: model.value, ratio, choice, extraPrompt })
  latest.current = { p, picture, token, balance, points, model: model.value, ratio, choice, extraPrompt }
  const { submitting, submit } = useSubmission({
    problem: () => {
      const s = latest.current
      return firstSubmitProblem(
        sceneChecks,
        sceneCheckOrder,
        {
          token: s.token,
          definitionLoaded: s.p.productSceneDefinition !== null,
          picture: s.picture,
          productDirPath: s.p.product.productDirPath,
          scenePicture: s.choice.picture,
          points: s.points,
          balance: s.balance,
        },
        () => readinessProblem(productSceneType, sceneReadinessKeys),
      )
    },
    create: async () => {
      const s = latest.current
      const input = sceneTaskInput({
        picture: s.picture,
        scenePicture: s.choice.picture,
        modelKey: s.model,
        ratio: s.ratio,
        extraPrompt: s.extraPrompt,
        productDirPath: s.p.product.productDirPath,
        suffix: t('productWorkspace.shared.sceneImageSuffix'),
        fallbackStem: t('productWorkspace.shared.brushEditImageStemFallback'),
      })
      const created = await createFeatureTasks(productSceneType, [input], s.token)
      s.p.onTasksCreated(tasksCreatedOf(created, () => t('productWorkspace.features.sceneImageShort')))
      toast.success(t('productWorkspace.shared.sceneTasksCreated'))
    },
    failureKey: 'productWorkspace.auto.k11',
  })
  const canSubmit =
    token !== '' &&
    definition !== null &&
    picture !== '' &&
    p.product.productDirPath.trim() !== '' &&
    model.value !== '' &&
    choice.picture !== '' &&
    ratio !== '' &&
    !submitting
  const canGeneratePrompt = token !== '' && picture !== '' && choice.picture !== '' && !generatingPrompt

  const generatePrompt = useCallback(async () => {
    if (!token) return void toast.error(t('productWorkspace.shared.loginRequiredPrompt'))
    if (!picture) return void toast.error(t('productWorkspace.shared.missingBaseImage'))
    if (!choice.picture) return void toast.error(t('productWorkspace.auto.k97'))
    setGeneratingPrompt(true)
    try {
      const answer = await ipc.generateProductScenePrompt(token, picture, choice.picture.trim(), promptLanguageName(i18n.language))
      const prompt = typeof answer?.prompt === 'string' ? answer.prompt.trim() : ''
      if (!prompt) {
        toast.error(t('productWorkspace.shared.invalidPrompt'))
        return
      }
      setExtraPrompt(prompt)
      toast.success(t('productWorkspace.featureDialog.scenePromptGenerated'))
    } catch (error) {
      toast.error(errorMessageOf(error, t('productWorkspace.shared.promptGenFailed')))
    } finally {
      setGeneratingPrompt(false)
    }
  }, [token, picture, choice.picture, i18n.language, t])

  return {
    picture,
    token,
    search,
    setSearch,
    choice,
    setChoice,
    preview,
    setPreview,
    extraPrompt,
    setExtraPrompt,
    model,
    ratioSelect,
    ratio,
    library,
    points,
    canSubmit,
    canGeneratePrompt,
    generatingPrompt,
    submitting,
    generatePrompt,
    submit,
  }
}

export const useProductSceneDialogOwner = useFeatureDialogOwner
