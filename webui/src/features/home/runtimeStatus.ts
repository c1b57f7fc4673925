import { useCallback } from 'react'
import { useTranslation } from 'react-i18next'

export function runtimeStateLabelKey(state: string | null | undefined): string | null {
  if (state === 'ready') return null
  if (state === 'failed') return 'runtime.state.failed'
  if (state === 'skipped') return 'runtime.state.skipped'
  return 'runtime.state.preparing'
}

// "ready" reads as the empty text: the button shows its icon only.
export function useRuntimeStateLabel(): (state: string | null | undefined) => string {
  const { t } = useTranslation()
  return useCallback((state: string | null | undefined) => {
    const key = runtimeStateLabelKey(state)
    return key ? t(key) : ''
  }, [t])
}
