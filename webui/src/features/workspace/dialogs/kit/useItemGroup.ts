// Dialogs that make one task per chosen item: one editable prompt per item,
// generated for all of them or one row at a time, and the task group.
import { useCallback, useEffect, useMemo, useState } from 'react'
import { useTranslation } from 'react-i18next'
import { toast } from 'sonner'
import type { JsonObject, ProductPointsRuleRow } from '../../../../shared/ipc/types'
import type { TasksCreated } from '../../../../shared/tasks/tasksCreated'
import {
  createTaskGroupOf,
  firstSubmitProblem,
  itemGroupCheckOrder,
  readinessProblem,
  tasksCreatedOf,
  type ItemGroupSubmitContext,
  type ReadinessKeys,
  type itemGroupChecks,
} from './submitSteps'
import type { WorkspaceProduct } from '../../workspaceProduct'
import type { FrameSession } from './frameState'
import { runBatchPrompts, type BatchTexts } from './batchPrompts'
import { useSubmission } from './submission'

// The properties of a dialog besides its definition.
export interface ItemDialogProps {
  open: boolean
  onOpenChange: (open: boolean) => void
  product: WorkspaceProduct
  baseImagePathOverride?: string | null
  session: FrameSession | null
  pointsRules: readonly ProductPointsRuleRow[]
  onTasksCreated: (created: TasksCreated) => void
}

export interface PromptItem {
  value: string
  label: string
}

// The entries of `map` whose key is one of `keys`.
export function keepKeys(map: Readonly<Record<string, string>>, keys: readonly string[]): Record<string, string> {
  const kept = Object.fromEntries(keys.filter((key) => key in map).map((key) => [key, map[key]]))
  return Object.keys(kept).length === Object.keys(map).length ? (map as Record<string, string>) : kept
}

// Every selected key has a prompt that is not blank.
export const promptsComplete = (keys: readonly string[], prompts: Readonly<Record<string, string>>) =>
  keys.length > 0 && keys.every((key) => (prompts[key] ?? '').trim() !== '')

export function useItemPrompts(selectedKeys: readonly string[]) {
  const { t } = useTranslation()
  const [prompts, setPrompts] = useState<Record<string, string>>({})
  const [generating, setGenerating] = useState<ReadonlySet<string>>(new Set())
  const [generatingAll, setGeneratingAll] = useState(false)
  const keysText = selectedKeys.join('\u0000')
  const keys = useMemo(() => (keysText ? keysText.split('\u0000') : []), [keysText])
  useEffect(() => setPrompts((map) => keepKeys(map, keys)), [keys])

  const setPrompt = useCallback((key: string, text: string) => setPrompts((map) => ({ ...map, [key]: text })), [])
  const reset = useCallback(() => setPrompts({}), [])

  const mark = useCallback((key: string, on: boolean) => {
    setGenerating((set) => {
      const next = new Set(set)
      if (on) next.add(key)
      else next.delete(key)
      return next
    })
  }, [])

  // Runs `call` for each item at once; `row` marks that one row instead of
  // the batch as busy.
  const generate = useCallback(
    async (items: readonly PromptItem[], call: (value: string) => Promise<string>, texts: BatchTexts, row?: string) => {
      if (row === undefined) setGeneratingAll(true)
      else mark(row, true)
      try {
        await runBatchPrompts(items, call, setPrompt, texts, t)
      } finally {
        if (row === undefined) setGeneratingAll(false)
        else mark(row, false)
      }
    },
    [mark, setPrompt, t],
  )

  return {
    prompts,
    setPrompt,
    reset,
    generate,
    generating,
    generatingAll,
    busy: generatingAll || generating.size > 0,
    complete: promptsComplete(keys, prompts),
  }
}

export interface GroupAttempt {
  context: ItemGroupSubmitContext
  // Built only once every check passed.
  inputs: () => JsonObject[]
  captionOf: (index: number) => string
  onTasksCreated: (created: TasksCreated) => void
}

export interface ItemGroupTask {
  productType: string
  checks: ReturnType<typeof itemGroupChecks>
  readinessKeys: ReadinessKeys
  successKey: string
}

// The create button: the checks in order, then one group with a child per
// input, reported to the page; one attempt at a time.
export function useItemGroupSubmit(task: ItemGroupTask) {
  const { t } = useTranslation()
  return useSubmission<GroupAttempt>({
    problem: (attempt) =>
      firstSubmitProblem(task.checks, itemGroupCheckOrder, attempt.context, () => readinessProblem(task.productType, task.readinessKeys)),
    create: async (attempt) => {
      const inputs = attempt.inputs()
      const created = await createTaskGroupOf(task.productType, inputs, attempt.context.token)
      attempt.onTasksCreated(tasksCreatedOf(created, attempt.captionOf))
      toast.success(t(task.successKey, { count: inputs.length }))
    },
    failureKey: 'productWorkspace.shared.taskCreateFailed',
  })
}
