// Prompts written for several items at once, with one notice for the batch.
import { toast } from 'sonner'
import { batchOutcome } from './frameState'
import { errorMessageOf } from './submitSteps'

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
