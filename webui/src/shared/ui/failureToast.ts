// The error toast of a failed action: a known backend text in the UI language,
// an unknown one as the description under `heading`.
import { toast } from 'sonner'
import { describeFailure } from '../i18n/backendMessages'

export function toastFailure(error: unknown, heading: string): void {
  const { message, detail } = describeFailure(error, heading)
  if (detail) toast.error(message, { description: detail })
  else toast.error(message)
}
