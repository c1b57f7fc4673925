// Pieces of the video dialogs' state: a list readable at once, a prompt
// command's call and a submission that runs once at a time.
import { useCallback, useRef, useState } from 'react'
import { useTranslation } from 'react-i18next'
import { toast } from 'sonner'
import { errorMessageOf } from '../kit/submitSteps'

export interface PromptTexts {
  emptyKey: string
  doneKey: string
  failedKey: string
}

// A prompt call with its running flag; a trimmed non-empty answer lands
// through `onPrompt` (also after the dialog closed).
export function usePromptCall(texts: PromptTexts, onPrompt: (prompt: string) => void) {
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

// One submission at a time; `attempt` calls `begin` once its checks passed
// (the button then reads "Submitting…"); a failure shows its text or
// `failedKey`, and the busy state ends in every case.
export function useSubmission(failedKey: string) {
  const { t } = useTranslation()
  const [submitting, setSubmitting] = useState(false)
  const busy = useRef(false)
  const submit = useCallback(
    async (attempt: (begin: () => void) => Promise<void>) => {
      if (busy.current) return
      busy.current = true
      try {
        await attempt(() => setSubmitting(true))
      } catch (error) {
        toast.error(errorMessageOf(error, t(failedKey)))
      } finally {
        busy.current = false
        setSubmitting(false)
      }
    },
    [failedKey, t],
  )
  return { submitting, submit }
}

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
