// The extra product pictures a dialog sends along.
import { useCallback, useRef, useState } from 'react'
import { useTranslation } from 'react-i18next'
import { toast } from 'sonner'
import { appendExtraPictures } from './frameState'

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
