// A dialog's submission: its checks, then the tasks it creates, one attempt
// at a time.
import { useCallback, useRef, useState } from 'react'
import { useTranslation } from 'react-i18next'
import { toast } from 'sonner'
import { errorMessageOf, problemText, type Problem } from './submitSteps'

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
