// What the scene and model display dialogs share: a picture from a library,
// the model and ratio selects and the extra prompt, all cleared on every
// opening (and when the product changes while open), the prompt request and
// one submission at a time.
import { useCallback, useEffect, useRef, useState } from 'react'
import { useTranslation } from 'react-i18next'
import { toast } from 'sonner'
import type { JsonObject, ProductDefinition, ProductPointsRuleRow } from '../../../../../shared/ipc/types'
import { pointsPerTask } from '../../../../../shared/points/pointsRules'
import type { TasksCreated } from '../../../../../shared/tasks/tasksCreated'
import type { WorkspaceProduct } from '../../../workspaceProduct'
import { balanceOf, effectivePicture, tokenOf, type FrameSession } from '../frameState'
import {
  libraryPictureCheckOrder,
  noPictureChoice,
  useLibraryPictures,
  type LibraryPictureTask,
  type PictureChoice,
} from './libraryPicture'
import { useDefinitionSelect } from '../definitionSelect'
import { useSubmission } from '../submission'
import { createFeatureTasks, firstSubmitProblem, readinessProblem, tasksCreatedOf } from '../submitSteps'

export interface LibraryPictureDialogProps {
  open: boolean
  onOpenChange: (open: boolean) => void
  product: WorkspaceProduct
  baseImagePathOverride?: string | null
  session: FrameSession | null
  pointsRules: readonly ProductPointsRuleRow[]
  onTasksCreated: (created: TasksCreated) => void
}

export interface LibrarySource {
  load: () => Promise<JsonObject[]>
  loadFailedKey: string
}

export function useLibraryPictureDialog(
  p: LibraryPictureDialogProps,
  definition: ProductDefinition | null,
  source: LibrarySource,
  task: LibraryPictureTask,
  onReset?: () => void,
) {
  const { t } = useTranslation()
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
  const library = useLibraryPictures(p.open, source.load, source.loadFailedKey)

  const { setChoice: setModelChoice } = model
  const { setChoice: setRatioChoice } = ratioSelect
  const reset = useRef(onReset)
  reset.current = onReset
  useEffect(() => {
    if (!p.open) return
    setSearch('')
    setChoice(noPictureChoice)
    setModelChoice('')
    setRatioChoice('')
    setExtraPrompt('')
    setPreview('')
    reset.current?.()
  }, [p.open, p.product.id, setModelChoice, setRatioChoice])

  // Asks for the extra prompt once signed in with both pictures; a trimmed
  // empty answer is refused. `failureText` words a rejection.
  const requestPrompt = useCallback(
    async (request: {
      noChoiceKey: string
      call: () => Promise<{ prompt?: unknown } | null | undefined>
      successKey: string
      failureText: (error: unknown) => string
    }) => {
      const problem = !token
        ? 'productWorkspace.shared.loginRequiredPrompt'
        : !picture
          ? 'productWorkspace.shared.missingBaseImage'
          : !choice.picture
            ? request.noChoiceKey
            : undefined
      if (problem) return void toast.error(t(problem))
      setGeneratingPrompt(true)
      try {
        const answer = await request.call()
        const prompt = typeof answer?.prompt === 'string' ? answer.prompt.trim() : ''
        if (!prompt) return void toast.error(t('productWorkspace.shared.invalidPrompt'))
        setExtraPrompt(prompt)
        toast.success(t(request.successKey))
      } catch (error) {
        toast.error(request.failureText(error))
      } finally {
        setGeneratingPrompt(false)
      }
    },
    [token, picture, choice.picture, t],
  )

  // One submission at a time: the first problem ends it, else the task is
  // created while the button shows that it is busy and reported to the page;
  // a failure shows the error's text or the task's failure text.
  const points = pointsPerTask(p.pointsRules, task.productType, model.value, null)
  const latest = useRef({ p, task, definition, picture, token, balance, points, choice, model: model.value, ratio, extraPrompt })
  latest.current = { p, task, definition, picture, token, balance, points, choice, model: model.value, ratio, extraPrompt }
  const { submitting, submit } = useSubmission({
    problem: () => {
      const s = latest.current
      return firstSubmitProblem(
        s.task.checks,
        libraryPictureCheckOrder,
        {
          token: s.token,
          definitionLoaded: s.definition !== null,
          picture: s.picture,
          productDirPath: s.p.product.productDirPath,
          chosenPicture: s.choice.picture,
          points: s.points,
          balance: s.balance,
        },
        () => readinessProblem(s.task.productType, s.task.readinessKeys),
      )
    },
    create: async () => {
      const s = latest.current
      const input = s.task.inputOf({
        picture: s.picture,
        chosenPicture: s.choice.picture,
        modelKey: s.model,
        ratio: s.ratio,
        extraPrompt: s.extraPrompt,
        productDirPath: s.p.product.productDirPath,
        suffix: t(s.task.suffixKey),
        fallbackStem: t('productWorkspace.shared.brushEditImageStemFallback'),
      })
      const created = await createFeatureTasks(s.task.productType, [input], s.token)
      s.p.onTasksCreated(tasksCreatedOf(created, () => t(s.task.captionKey)))
      toast.success(t(s.task.successKey))
    },
    failureKey: task.failureKey,
  })

  // What both submit buttons wait for, besides their own conditions.
  const ready =
    token !== '' &&
    definition !== null &&
    picture !== '' &&
    p.product.productDirPath.trim() !== '' &&
    model.value !== '' &&
    choice.picture !== '' &&
    !submitting

  return {
    picture,
    token,
    balance,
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
    // The picker's properties besides its texts and version.
    picker: {
      items: library.items,
      loading: library.loading,
      search,
      onSearchChange: setSearch,
      choice,
      onChoiceChange: setChoice,
      preview,
      onPreviewChange: setPreview,
    },
    ready,
    generatingPrompt,
    submitting,
    points,
    requestPrompt,
    submit,
  }
}
