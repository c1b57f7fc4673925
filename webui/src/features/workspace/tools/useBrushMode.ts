// The brush flag of the canvas: on only while exactly one image that is not a
// placeholder is selected; turning it on turns pan mode off.
import { useCallback, useEffect, useRef, useState } from 'react'
import { toast } from 'sonner'
import type { CanvasPublished } from '../useWorkspaceCanvas'

export interface BrushMode {
  on: boolean
  toggleBrushMode(): boolean
  off(): void
}

export function brushAllowed(published: Pick<CanvasPublished, 'selectionCount' | 'selectedMediaType' | 'selectedIsPlaceholder' | 'selectedAssetPath'>) {
  return (
    published.selectionCount === 1 &&
    published.selectedMediaType === 'image' &&
    !published.selectedIsPlaceholder &&
    published.selectedAssetPath.trim() !== ''
  )
}

export function useBrushMode(a: {
  published: CanvasPublished
  refusal: string
  onPanOff(): void
  onChange?: (on: boolean) => void
}): BrushMode {
  const [on, setOn] = useState(false)
  const latest = useRef(a)
  latest.current = a
  const allowed = brushAllowed(a.published)

  const set = useCallback((next: boolean) => {
    setOn(next)
    latest.current.onChange?.(next)
  }, [])

  useEffect(() => {
    if (on && !allowed) set(false)
  }, [allowed, on, set])

  const toggleBrushMode = useCallback(() => {
    if (!brushAllowed(latest.current.published)) {
      toast.error(latest.current.refusal)
      set(false)
      return false
    }
    latest.current.onPanOff()
    const next = !on
    set(next)
    return next
  }, [on, set])

  const off = useCallback(() => set(false), [set])
  return { on, toggleBrushMode, off }
}
