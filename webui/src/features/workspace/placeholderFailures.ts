// The reason a failed placeholder's task stored, in the UI language, for its
// tooltip: asked of the backend once per failure.
import { useEffect, useRef, useState } from 'react'
import { describeFailure as describeInUiLanguage, type DescribedFailure } from '../../shared/i18n/backendMessages'

type Describe = (error: unknown, heading: string) => DescribedFailure

// A known backend text alone; any other under `heading`. Null without a text.
export function failureReasonText(error: unknown, heading: string, describe: Describe = describeInUiLanguage): string | null {
  const text = typeof error === 'string' ? error.trim() : ''
  if (!text) return null
  const described = describe(text, heading)
  return described.detail ? `${described.message}: ${described.detail}` : described.message
}

// The reasons by task id of the failed placeholders `taskIds`. A task that
// leaves the list (re-queued) is asked again when it fails once more.
export function useFailureReasons(
  taskIds: readonly string[],
  heading: string,
  readError: (taskId: string) => Promise<unknown>,
): Record<string, string> {
  const [reasons, setReasons] = useState<Record<string, string>>({})
  const asked = useRef(new Set<string>())
  const latest = useRef(readError)
  latest.current = readError
  const key = [...taskIds].sort().join('\n')

  useEffect(() => {
    const wanted = new Set(key ? key.split('\n') : [])
    for (const id of [...asked.current]) if (!wanted.has(id)) asked.current.delete(id)
    setReasons((current) => {
      const kept = Object.fromEntries(Object.entries(current).filter(([id]) => wanted.has(id)))
      return Object.keys(kept).length === Object.keys(current).length ? current : kept
    })
    for (const id of wanted) {
      if (asked.current.has(id)) continue
      asked.current.add(id)
      latest.current(id).then(
        (error) => {
          const text = failureReasonText(error, heading)
          if (text !== null && asked.current.has(id)) setReasons((current) => ({ ...current, [id]: text }))
        },
        () => asked.current.delete(id),
      )
    }
  }, [key, heading])

  return reasons
}
