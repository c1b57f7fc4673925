// The brush as the canvas's active tool: on only while exactly one image that
// is not a placeholder is selected.
import { useCallback, useEffect, useRef } from 'react'
import { toast } from 'sonner'
import type { ActiveTool } from '../gestures'
import type { CanvasPublished } from '../scenePublish'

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
  tool: ActiveTool
  onToolChange(tool: ActiveTool): void
}): BrushMode {
  const latest = useRef(a)
  latest.current = a
  const on = a.tool === 'brush'
  const allowed = brushAllowed(a.published)

  const off = useCallback(() => {
    if (latest.current.tool === 'brush') latest.current.onToolChange('select')
  }, [])

  useEffect(() => {
    if (on && !allowed) off()
  }, [allowed, on, off])

  // Turning the brush on leaves any other tool.
  const toggleBrushMode = useCallback(() => {
    if (!brushAllowed(latest.current.published)) {
      toast.error(latest.current.refusal)
      off()
      return false
    }
    const next = latest.current.tool !== 'brush'
    latest.current.onToolChange(next ? 'brush' : 'select')
    return next
  }, [off])

  return { on, toggleBrushMode, off }
}
