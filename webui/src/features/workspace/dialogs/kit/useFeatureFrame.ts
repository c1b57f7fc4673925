// Behaviour shared by the feature dialogs: the cloud option lists, collapsed
// categories, the selection and its AI plan, and extra product pictures.
import { useCallback, useEffect, useMemo, useRef, useState } from 'react'
import { useTranslation } from 'react-i18next'
import { toast } from 'sonner'
import {
  groupOptionsByCategory,
  normalizeProductOptions,
  orderedSelection,
  type ProductOption,
} from '../../../../shared/features/vocabulary'
import { findFormField, optionsForField, resolveSelectValue, type FormOption } from '../../../../shared/forms/taskFormState'
import { ipc } from '../../../../shared/ipc'
import type { ProductDefinition } from '../../../../shared/ipc/types'
import { appendExtraPictures, batchOutcome, planValuesAmong } from './frameState'
import { errorMessageOf, problemText, type Problem } from './submitSteps'

export const planStepMs = 130

// Whether the dialog is open now, and a count of its openings, so that
// asynchronous work can tell that the opening it started in has ended.
export function useOpening(open: boolean) {
  const openRef = useRef(open)
  const opening = useRef(0)
  useEffect(() => {
    if (open) opening.current += 1
    openRef.current = open
  }, [open])
  return useCallback(() => {
    const at = opening.current
    return () => openRef.current && opening.current === at
  }, [])
}

// A select of the definition's field: its options (`fallback`, a stable list,
// when the definition offers none) and the resolved value. With
// `parentValue`, a field that depends on another offers the list for that
// value (`optionsByModel`). `initial` is the choice before the user picks one.
export function useDefinitionSelect(
  definition: ProductDefinition | null,
  key: string,
  fallback?: readonly FormOption[],
  parentValue?: string,
  initial = '',
) {
  const [choice, setChoice] = useState(initial)
  const field = definition ? findFormField(definition, key) : undefined
  const parentKey = parentValue === undefined ? '' : (field?.dependsOn ?? '').trim()
  const own = useMemo(
    () => (definition ? optionsForField(definition, key, parentKey ? { [parentKey]: parentValue } : undefined) : []),
    [definition, key, parentKey, parentValue],
  )
  const options = own.length === 0 && fallback ? (fallback as FormOption[]) : own
  const value = field
    ? resolveSelectValue(field, options, choice, parentKey ? { [parentKey]: parentValue } : undefined)
    : (options.find((option) => option.value === choice) ?? options[0])?.value ?? ''
  useEffect(() => {
    if (options.length > 0 && value !== choice) setChoice(value)
  }, [options, value, choice])
  return { options, value, choice, setChoice }
}

export interface OptionList {
  options: ProductOption[]
  // The cloud's name of the list; empty for the dialog's default title.
  title: string
}

const emptyList: OptionList = { options: [], title: '' }

// The candidate list of `optionKey`, fetched on opening and whenever the
// token, product or language changes while open; empty while signed out.
export function useProductOptions(open: boolean, token: string, optionKey: string, locale: string, productId: string): OptionList {
  const [list, setList] = useState<OptionList>(emptyList)
  useEffect(() => {
    if (!open) return
    if (!token) {
      setList(emptyList)
      return
    }
    let current = true
    ipc
      .fetchProductOption(token, optionKey, locale)
      .then((answer) => {
        if (!current) return
        const name = typeof (answer as { name?: unknown } | null)?.name === 'string' ? (answer as { name: string }).name.trim() : ''
        setList(answer ? { options: normalizeProductOptions(answer.options), title: name } : emptyList)
      })
      .catch(() => {
        if (current) setList(emptyList)
      })
    return () => {
      current = false
    }
  }, [open, token, optionKey, locale, productId])
  return list
}

// Category groups of the candidates (null when none has a category), all
// expanded again whenever the candidates change.
export function useCategoryGroups(options: ProductOption[]) {
  const [collapsed, setCollapsed] = useState<ReadonlySet<string>>(new Set())
  useEffect(() => setCollapsed(new Set()), [options])
  const groups = useMemo(() => (options.some((option) => option.category) ? groupOptionsByCategory(options) : null), [options])
  const toggle = useCallback(
    (category: string) =>
      setCollapsed((set) => {
        const next = new Set(set)
        if (!next.delete(category)) next.add(category)
        return next
      }),
    [],
  )
  return { groups, collapsed, toggle }
}

// The chosen candidates and their order: the stored plan's first, then the
// rest in candidate order. A tick by hand discards the plan order.
export function useSelection(candidates: ProductOption[]) {
  const [selected, setSelected] = useState<ReadonlySet<string>>(new Set())
  const [planOrder, setPlanOrder] = useState<string[] | undefined>(undefined)
  useEffect(() => {
    const known = new Set(candidates.map((option) => option.value))
    setSelected((set) => ([...set].every((value) => known.has(value)) ? set : new Set([...set].filter((value) => known.has(value)))))
  }, [candidates])
  const toggle = useCallback((value: string) => {
    setPlanOrder(undefined)
    setSelected((set) => {
      const next = new Set(set)
      if (!next.delete(value)) next.add(value)
      return next
    })
  }, [])
  const reset = useCallback(() => {
    setPlanOrder(undefined)
    setSelected(new Set())
  }, [])
  const ordered = useMemo(() => orderedSelection(selected, candidates, planOrder), [selected, candidates, planOrder])
  return { selected, ordered, toggle, reset, setSelected, setPlanOrder }
}

const wait = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms))

// Selects `values` one more per step (the first at once, then every 130 ms);
// false when the opening ended on the way.
export async function stepSelection(values: readonly string[], stillOpen: () => boolean, select: (values: string[]) => void) {
  for (let i = 0; i < values.length; i += 1) {
    await wait(i === 0 ? 0 : planStepMs)
    if (!stillOpen()) return false
    select(values.slice(0, i + 1))
  }
  return true
}

// The arguments of a dialog's plan command: the candidates as {value, label}
// with the effective picture, without prompt language or plan count.
export function dialogPlanArgs(a: {
  token: string
  platform: string
  productName: string
  sellingPoints: string
  picture: string
  candidates: { value: string; label: string }[]
}) {
  return {
    accessToken: a.token,
    platform: a.platform,
    productName: a.productName,
    sellingPoints: a.sellingPoints,
    productImagePath: a.picture,
    candidates: a.candidates,
  }
}

export interface AiPlanOptions {
  open: boolean
  token: string
  candidates: ProductOption[]
  selection: ReturnType<typeof useSelection>
  // The dialog's plan command, given the candidates as {value, label}.
  plan: (candidates: { value: string; label: string }[]) => Promise<{ values?: unknown }>
  noneKey: string
  doneKey: string
  // All prompts are being generated.
  busy?: boolean
}

// The AI plan: the command, its values kept to the candidates, then the
// stepwise selection and the success notice unless the dialog closed.
export function useAiPlan(o: AiPlanOptions) {
  const { t } = useTranslation()
  const [planning, setPlanning] = useState(false)
  const openingOf = useOpening(o.open)
  const latest = useRef(o)
  latest.current = o
  const run = useCallback(async () => {
    const { token, candidates, selection, plan, noneKey, doneKey } = latest.current
    if (!token) {
      toast.error(t('productWorkspace.shared.loginRequiredAiPlan'))
      return
    }
    if (candidates.length === 0) return
    const stillOpen = openingOf()
    setPlanning(true)
    try {
      const answer = await plan(candidates.map(({ value, label }) => ({ value, label })))
      const values = planValuesAmong(Array.isArray(answer?.values) ? answer.values : [], candidates)
      if (values.length === 0) {
        toast.error(t(noneKey))
        return
      }
      selection.setPlanOrder(values)
      const finished = await stepSelection(values, stillOpen, (first) => selection.setSelected(new Set(first)))
      if (finished) toast.success(t(doneKey, { count: values.length }))
    } catch (error) {
      toast.error(errorMessageOf(error, t('productWorkspace.shared.mainImagePlanFailed')))
    } finally {
      setPlanning(false)
    }
  }, [openingOf, t])
  const canRun = o.token !== '' && o.candidates.length > 0 && !planning && !o.busy
  return { planning, run, canRun }
}

// Up to 3 extra product pictures; `warning` words the notice of a cut pick.
export function useExtraPictures(warning: { key: string; params?: Record<string, unknown> } = { key: 'productWorkspace.shared.extraImagesMax3' }) {
  const { t } = useTranslation()
  const [paths, setPathsState] = useState<string[]>([])
  const current = useRef(paths)
  const setPaths = useCallback((next: string[]) => {
    current.current = next
    setPathsState(next)
  }, [])
  const add = useCallback(
    (picked: string[]) => {
      const next = appendExtraPictures(current.current, picked)
      setPaths(next.paths)
      if (next.cut) toast.warning(t(warning.key, warning.params))
    },
    [setPaths, t, warning.key, warning.params],
  )
  const remove = useCallback((path: string) => setPaths(current.current.filter((entry) => entry !== path)), [setPaths])
  const reset = useCallback(() => setPaths([]), [setPaths])
  return { paths, add, remove, reset }
}

export interface BatchTexts {
  allKey: string
  oneKey: string
  someFailedKey: string
  // The parameter of `someFailedKey` naming the failed items; "labels" unless given.
  failedParam?: string
}

// One prompt call per item, all at once; every success lands through
// `onAnswer`, then one notice for the whole batch.
export async function runBatchPrompts<T>(
  items: readonly { value: string; label: string }[],
  call: (value: string) => Promise<T>,
  onAnswer: (value: string, answer: T) => void,
  texts: BatchTexts,
  t: (key: string, params?: Record<string, unknown>) => string,
): Promise<void> {
  const results = await Promise.allSettled(
    items.map(async (item) => {
      const answer = await call(item.value)
      onAnswer(item.value, answer)
    }),
  )
  const outcome = batchOutcome(
    items.map((item) => item.label),
    results,
  )
  if (outcome.kind === 'all') toast.success(items.length > 1 ? t(texts.allKey, { count: items.length }) : t(texts.oneKey))
  else if (outcome.kind === 'some') toast.warning(t(texts.someFailedKey, { [texts.failedParam ?? 'labels']: outcome.failedLabels }))
  else toast.error(errorMessageOf(outcome.firstError, t('productWorkspace.shared.promptGenFailed')))
}

// The page's side of a dialog: whether it is open and the canvas picture it
// was opened for; `onOpening` runs on every opening.
export function useFeatureDialogOwner(onOpening?: () => void) {
  const [state, setState] = useState<{ open: boolean; override: string | null }>({ open: false, override: null })
  const openFor = useCallback(
    (path?: string | null) => {
      onOpening?.()
      setState({ open: true, override: path ?? null })
    },
    [onOpening],
  )
  const close = useCallback(() => setState((current) => ({ ...current, open: false })), [])
  const onOpenChange = useCallback((open: boolean) => (open ? undefined : close()), [close])
  return { openFor, close, props: { open: state.open, onOpenChange, baseImagePathOverride: state.override } }
}

// A video dialog's owner: opened for a canvas picture (no video) or for a
// canvas video (no picture).
export function useVideoDialogOwner(onOpening?: () => void) {
  const [state, setState] = useState<{ open: boolean; override: string | null; video: string | null }>({
    open: false,
    override: null,
    video: null,
  })
  const openWith = useCallback(
    (override: string | null, video: string | null) => {
      onOpening?.()
      setState({ open: true, override, video })
    },
    [onOpening],
  )
  const openFor = useCallback((path?: string | null) => openWith(path ?? null, null), [openWith])
  const openForVideo = useCallback((path: string) => openWith(null, path), [openWith])
  const close = useCallback(() => setState((current) => ({ ...current, open: false })), [])
  const onOpenChange = useCallback((open: boolean) => (open ? undefined : close()), [close])
  return {
    openFor,
    openForVideo,
    close,
    videoPath: state.video,
    props: { open: state.open, onOpenChange, baseImagePathOverride: state.override },
  }
}

export interface SubmissionSteps<A> {
  // The first failed check of this attempt, if any.
  problem: (arg: A) => Promise<Problem | undefined>
  // Creates and reports the tasks.
  create: (arg: A) => Promise<void>
  // Shown when creating fails without a text.
  failureKey: string
}

// One submission at a time: a failed check ends the attempt with its text;
// otherwise `submitting` holds while the tasks are created.
export function useSubmission<A = void>(steps: SubmissionSteps<A>) {
  const { t } = useTranslation()
  const [submitting, setSubmitting] = useState(false)
  const latest = useRef(steps)
  latest.current = steps
  const busy = useRef(false)
  const submit = useCallback(
    async (arg: A) => {
      if (busy.current) return
      busy.current = true
      try {
        const problem = await latest.current.problem(arg)
        if (problem) {
          toast.error(problemText(problem, t))
          return
        }
        setSubmitting(true)
        await latest.current.create(arg)
      } catch (error) {
        toast.error(errorMessageOf(error, t(latest.current.failureKey)))
      } finally {
        busy.current = false
        setSubmitting(false)
      }
    },
    [t],
  )
  return { submitting, submit }
}
