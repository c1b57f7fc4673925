// A dialog's submission, one at a time: `run` gets `begin` to call once its
// checks passed (the button then shows it is busy); a failure is shown as its
// text, else the fallback text.
import { useCallback, useRef, useState } from 'react'
import { useTranslation } from 'react-i18next'
import { toast } from 'sonner'
import { errorMessageOf } from './submitSteps'

export function useSubmitAction(run: (begin: () => void) => Promise<void>, fallbackKey: string) {
  const { t } = useTranslation()
  const [submitting, setSubmitting] = useState(false)
  const busy = useRef(false)
  const latest = useRef(run)
  latest.current = run
  const submit = useCallback(async () => {
    if (busy.current) return
    busy.current = true
    try {
      await latest.current(() => setSubmitting(true))
    } catch (error) {
      toast.error(errorMessageOf(error, t(fallbackKey)))
    } finally {
      busy.current = false
      setSubmitting(false)
    }
  }, [fallbackKey, t])
  return { submitting, submit }
}
