// The chosen candidates of a dialog and the AI plan that chooses them.
import { useCallback, useEffect, useMemo, useRef, useState } from 'react'
import { useTranslation } from 'react-i18next'
import { toast } from 'sonner'
import { orderedSelection, type ProductOption } from '../../../../shared/features/vocabulary'
import { planValuesAmong } from './frameState'
import { errorMessageOf } from './submitSteps'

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
