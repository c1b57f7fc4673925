// One source video: a player with its name and "Clear", or the way to pick one
// (the media picker when signed in, the system file dialog otherwise).
import { Plus } from 'lucide-react'
import { useState } from 'react'
import { useTranslation } from 'react-i18next'
import { toast } from 'sonner'
import { ipc } from '../../../../../shared/ipc'
import { pictureUrl } from '../FeatureDialogFrame'
import { errorMessageOf } from '../submitSteps'
import { MediaSourceAddMenu } from '../../../picker/MediaSourceAddMenu'
import { videoDisplayName, videoFormatParams, videoLimits, type VideoConstraints, type VideoLimits } from './localVideo'
import './videoDialogs.css'

export interface LocalVideoSelectProps {
  value: string
  onChange: (value: string) => void
  constraints?: VideoConstraints
  disabled?: boolean
  previewVersion?: number | string
  accessToken?: string
  productId: string
  productDirPath: string
}

// One file from the system dialog, checked by the backend; undefined when
// nothing (or a list) came back, null when the file was refused.
async function pickVideoFile(limits: VideoLimits): Promise<string | null | undefined> {
  const answer = await ipc.openFileDialog({
    multiple: false,
    directory: false,
    filters: [{ name: 'Video', extensions: limits.extensions }],
  })
  if (typeof answer !== 'string' || !answer) return undefined
  const accepted = await ipc.validateTaskFiles([answer], limits.extensions, limits.maxBytes)
  const path = Array.isArray(accepted) ? accepted[0]?.path : undefined
  return path || null
}

export function LocalVideoSelect({
  value,
  onChange,
  constraints,
  disabled = false,
  previewVersion = 0,
  accessToken = '',
  productId,
  productDirPath,
}: LocalVideoSelectProps) {
  const { t } = useTranslation()
  const [picking, setPicking] = useState(false)
  const limits = videoLimits(constraints)
  const chosen = value.trim()
  const label = t('productWorkspace.shared.selectVideoFile')

  if (chosen) {
    return (
      <div className="local-video">
        <video
          key={chosen}
          className="local-video-player"
          src={pictureUrl(chosen, String(previewVersion))}
          controls
          muted
          playsInline
          preload="metadata"
        />
        <div className="local-video-bar">
          <span className="local-video-name" title={chosen}>
            {videoDisplayName(chosen, t)}
          </span>
          <button type="button" className="button" disabled={disabled} onClick={() => !disabled && onChange('')}>
            {t('productWorkspace.shared.clear')}
          </button>
        </div>
      </div>
    )
  }

  if (accessToken.trim()) {
    return (
      <div className="local-video local-video-empty">
        <MediaSourceAddMenu
          accessToken={accessToken}
          productId={productId}
          productDirPath={productDirPath}
          allowedExtensions={limits.extensions}
          maxFileSizeBytes={limits.maxBytes}
          remainingSlots={1}
          disabled={disabled}
          ariaLabel={label}
          keepRemoteMediaUrls
          onPathsSelected={(paths) => {
            const first = paths.map((path) => path.trim()).find(Boolean)
            if (first && !disabled) onChange(first)
          }}
        />
        <span className="local-video-name">{videoDisplayName('', t)}</span>
      </div>
    )
  }

  const pickLocal = async () => {
    if (disabled) return
    setPicking(true)
    try {
      const path = await pickVideoFile(limits)
      if (path === null) toast.warning(t('productWorkspace.shared.videoFormatWarning', videoFormatParams(limits)))
      else if (path) onChange(path)
    } catch (error) {
      toast.error(errorMessageOf(error, t('productWorkspace.shared.selectVideoFailed')))
    } finally {
      setPicking(false)
    }
  }
  return (
    <div className="local-video local-video-empty">
      <button
        type="button"
        className="local-video-add"
        aria-label={label}
        title={label}
        disabled={disabled || picking}
        onClick={() => void pickLocal()}
      >
        <Plus size={22} aria-hidden />
      </button>
      <span className="local-video-name">{videoDisplayName('', t)}</span>
    </div>
  )
}
