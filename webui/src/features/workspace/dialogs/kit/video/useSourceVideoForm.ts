// The state the source-video dialogs share: the video, a name, an extra
// prompt and the detail pictures, all reset (with the dialog's selects and
// its own fields) on opening, on a product change and on a new preselected
// video.
import { useEffect, useRef, useState } from 'react'
import { useExtraPictures } from '../extraPictures'
import { detailPicturesWarning } from './videoFrame'

export function useSourceVideoForm(
  open: boolean,
  productId: string,
  initialVideoPath: string | null | undefined,
  selects: readonly { setChoice: (value: string) => void }[],
  onReset?: () => void,
) {
  const initialVideo = (initialVideoPath ?? '').trim()
  const [video, setVideo] = useState(initialVideo)
  const [name, setName] = useState('')
  const [extraPrompt, setExtraPrompt] = useState('')
  const details = useExtraPictures(detailPicturesWarning)
  const others = useRef({ selects, onReset })
  others.current = { selects, onReset }
  const { reset: resetDetails } = details
  useEffect(() => {
    if (!open) return
    setVideo(initialVideo)
    setName('')
    setExtraPrompt('')
    resetDetails()
    for (const select of others.current.selects) select.setChoice('')
    others.current.onReset?.()
  }, [open, productId, initialVideo, resetDetails])
  return { video, setVideo, name, setName, extraPrompt, setExtraPrompt, details }
}
