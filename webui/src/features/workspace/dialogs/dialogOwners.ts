// The page's side of the feature dialogs: which one is open and the canvas
// picture or video it was opened for.
import { useCallback, useState } from 'react'

// The page's side of a dialog: whether it is open and the canvas picture it
// was opened for; `onOpening` runs on every opening.
export function useFeatureDialogOwner(onOpening?: () => void) {
  const [state, setState] = useState<{ open: boolean; override: string | null }>({ open: false, override: null })
  const openFor = useCallback(
    (path?: string | null) => {
      onOpening?.()
      setState({ open: true, override: path ?? null })
    },
    [onOpening],
  )
  const close = useCallback(() => setState((current) => ({ ...current, open: false })), [])
  const onOpenChange = useCallback((open: boolean) => (open ? undefined : close()), [close])
  return { openFor, close, props: { open: state.open, onOpenChange, baseImagePathOverride: state.override } }
}

// A video dialog's owner: opened for a canvas picture (no video) or for a
// canvas video (no picture).
export function useVideoDialogOwner(onOpening?: () => void) {
  const [state, setState] = useState<{ open: boolean; override: string | null; video: string | null }>({
    open: false,
    override: null,
    video: null,
  })
  const openWith = useCallback(
    (override: string | null, video: string | null) => {
      onOpening?.()
      setState({ open: true, override, video })
    },
    [onOpening],
  )
  const openFor = useCallback((path?: string | null) => openWith(path ?? null, null), [openWith])
  const openForVideo = useCallback((path: string) => openWith(null, path), [openWith])
  const close = useCallback(() => setState((current) => ({ ...current, open: false })), [])
  const onOpenChange = useCallback((open: boolean) => (open ? undefined : close()), [close])
  return {
    openFor,
    openForVideo,
    close,
    videoPath: state.video,
    props: { open: state.open, onOpenChange, baseImagePathOverride: state.override },
  }
}
