import { useCallback, useRef, useState } from 'react'
import { useTranslation } from 'react-i18next'
import { toast } from 'sonner'
import { localizePreparationMessage } from '../../shared/i18n/backendMessages'
import { ipc } from '../../shared/ipc'
import { submitTask as runSubmission, type TaskSubmitArgs } from './taskSubmission'

export type UseTaskSubmitArgs = TaskSubmitArgs

// The run button of the task dialog; one submission at a time.
export function useTaskSubmit(args: UseTaskSubmitArgs) {
  const { t } = useTranslation()
  const [isSubmitting, setIsSubmitting] = useState(false)
  const latest = useRef(args)
  latest.current = args
  const running = useRef(false)

  const submitTask = useCallback(async () => {
    if (running.current) return
    running.current = true
    try {
      await runSubmission(latest.current, {
        client: ipc,
        translate: t,
        localizePreparationMessage,
        toastError: (message) => toast.error(message),
        setSubmitting: setIsSubmitting,
        selectedProductType: () => latest.current.selectedProductDefinition?.productType,
      })
    } finally {
      running.current = false
    }
  }, [t])

  return { isSubmitting, submitTask }
}
