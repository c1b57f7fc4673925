// The body both product video dialogs share: the picture and the session,
// the prompt box with its cloud call, the points, and one submission at a
// time. Each dialog's settings bring its own fields and rules.
import { useCallback, useEffect, useRef, useState, type ComponentType } from 'react'
import { useTranslation } from 'react-i18next'
import { toast } from 'sonner'
import type { JsonObject, ProductDefinition } from '../../../../shared/ipc/types'
import { pointsPerTask } from '../../../../shared/points/pointsRules'
import type { CanvasFrame, TasksCreated } from '../../../../shared/tasks/tasksCreated'
import type { WorkspaceProduct } from '../../workspaceProduct'
import { balanceOf, effectivePicture, promptLanguageName, tokenOf } from '../kit/frameState'
import { createFeatureTasks, errorMessageOf, tasksCreatedOf, type Problem } from '../kit/submitSteps'
import { useSubmission } from '../kit/submission'
import type { SourceVideoDialogProps } from '../kit/video/videoFrame'

export interface ProductVideoDialogProps extends SourceVideoDialogProps {
  definition: ProductDefinition | null
  onTasksCreated: (created: TasksCreated) => void
  getPlaceholderFrame?: () => CanvasFrame | null | undefined
}

// What the body reads of a dialog's own fields.
export interface ProductVideoForm {
  model: { value: string }
  resolution: { value: string }
  seconds: number
}

// The dialog as one attempt reads it.
export interface VideoAttempt<F> {
  p: ProductVideoDialogProps
  picture: string
  token: string
  balance: number
  points: number
  prompt: string
  form: F
}

export interface PromptTexts {
  emptyKey: string
  doneKey: string
  failedKey: string
}

export interface ProductVideoSettings<F extends ProductVideoForm> {
  productType: string
  // The dialog's own fields, cleared on opening as the dialog wants.
  useForm: (p: ProductVideoDialogProps) => F
  prompt: {
    texts: PromptTexts
    // Why the prompt cannot be asked for yet (a text key); none enables its button.
    problem: (a: VideoAttempt<F>) => string | undefined
    ask: (a: VideoAttempt<F>, promptLanguage: string) => Promise<{ prompt?: unknown } | null | undefined>
  }
  // What the submit button waits for besides the shared conditions.
  complete: (a: VideoAttempt<F>) => boolean
  // The first failed check of an attempt, readiness included.
  submitProblem: (a: VideoAttempt<F>) => Promise<Problem | undefined>
  // The output's base name, or the problem that ends the attempt.
  baseName: (a: VideoAttempt<F>, t: (key: string) => string) => Promise<string | Problem>
  taskInput: (a: VideoAttempt<F>, baseName: string) => JsonObject
  // The placeholders' caption and the notice once the task is created.
  labelKey: string
  successKey: string
  view: {
    titleKey: string
    className: string
    Selects: ComponentType<{ form: F }>
    Pictures: ComponentType<{ form: F; token: string; product: WorkspaceProduct }>
    promptBox: {
      headingKey: string
      required?: boolean
      buttonLabelKey?: string
      rows: number
      placeholderKey: string
      Note?: ComponentType<{ form: F }>
    }
  }
}

// The fields every check context of these dialogs starts with.
export const sharedSubmitContext = (a: VideoAttempt<unknown>) => ({
  token: a.token,
  definitionLoaded: a.p.definition !== null,
  picture: a.picture,
  productDirPath: a.p.product.productDirPath,
  points: a.points,
  balance: a.balance,
})

// A list state whose latest value is readable at once, for changes that warn.
export function useListState() {
  const [list, setListState] = useState<string[]>([])
  const current = useRef(list)
  const setList = useCallback((next: string[]) => {
    current.current = next
    setListState(next)
  }, [])
  return [list, setList, current] as const
}

// A prompt call with its running flag; a trimmed non-empty answer lands
// through `onPrompt` (also after the dialog closed).
function usePromptCall(texts: PromptTexts, onPrompt: (prompt: string) => void) {
  const { t } = useTranslation()
  const [running, setRunning] = useState(false)
  const latest = useRef({ texts, onPrompt })
  latest.current = { texts, onPrompt }
  const run = useCallback(
    async (call: () => Promise<{ prompt?: unknown } | null | undefined>) => {
      const { texts } = latest.current
      setRunning(true)
      try {
        const answer = await call()
        const prompt = typeof answer?.prompt === 'string' ? answer.prompt.trim() : ''
        if (!prompt) return void toast.error(t(texts.emptyKey))
        latest.current.onPrompt(prompt)
        toast.success(t(texts.doneKey))
      } catch (error) {
        toast.error(errorMessageOf(error, t(texts.failedKey)))
      } finally {
        setRunning(false)
      }
    },
    [t],
  )
  return { running, run }
}

export function useProductVideoDialog<F extends ProductVideoForm>(settings: ProductVideoSettings<F>, p: ProductVideoDialogProps) {
  const { t, i18n } = useTranslation()
  const picture = effectivePicture(p.baseImagePathOverride, p.product.baseImagePath)
  const token = tokenOf(p.session)
  const balance = balanceOf(p.session)

  const [prompt, setPrompt] = useState('')
  const promptCall = usePromptCall(settings.prompt.texts, setPrompt)
  const form = settings.useForm(p)
  useEffect(() => {
    if (p.open) setPrompt('')
  }, [p.open, p.product.id])

  const points = pointsPerTask(p.pointsRules, settings.productType, form.model.value, {
    duration: form.seconds,
    resolution: form.resolution.value,
  })
  const attempt: VideoAttempt<F> = { p, picture, token, balance, points, prompt, form }
  const latest = useRef({ attempt, settings })
  latest.current = { attempt, settings }

  // The attempt that passed its checks, with its output's base name.
  const checked = useRef<{ attempt: VideoAttempt<F>; baseName: string } | null>(null)
  const { submitting, submit } = useSubmission({
    problem: async () => {
      const { attempt: a, settings: s } = latest.current
      const problem = await s.submitProblem(a)
      if (problem) return problem
      const baseName = await s.baseName(a, t)
      if (typeof baseName !== 'string') return baseName
      checked.current = { attempt: a, baseName }
      return undefined
    },
    create: async () => {
      const { settings: s } = latest.current
      const { attempt: a, baseName } = checked.current!
      const created = await createFeatureTasks(s.productType, [s.taskInput(a, baseName)], a.token)
      const label = t(s.labelKey)
      a.p.onTasksCreated(tasksCreatedOf(created, () => label, a.p.getPlaceholderFrame?.()))
      toast.success(t(s.successKey))
    },
    failureKey: 'productWorkspace.shared.taskCreateFailed',
  })

  const { run: runPromptCall } = promptCall
  const generatePrompt = useCallback(async () => {
    const { attempt: a, settings: s } = latest.current
    const problem = s.prompt.problem(a)
    if (problem) return void toast.error(t(problem))
    await runPromptCall(() => s.prompt.ask(a, promptLanguageName(i18n.language)))
  }, [runPromptCall, i18n.language, t])

  const canSubmit =
    token !== '' &&
    p.definition !== null &&
    picture !== '' &&
    p.product.productDirPath.trim() !== '' &&
    form.model.value !== '' &&
    settings.complete(attempt) &&
    !submitting

  return {
    token,
    form,
    prompt,
    setPrompt,
    canGeneratePrompt: settings.prompt.problem(attempt) === undefined && !promptCall.running,
    generatingPrompt: promptCall.running,
    generatePrompt,
    frame: { picture, points, canSubmit, submitting, onSubmit: () => void submit() },
  }
}
