import { Check, Film, Images, Play } from 'lucide-react'
import { useEffect, useState, type KeyboardEvent } from 'react'
import { useTranslation } from 'react-i18next'
import { ipc } from '../../../shared/ipc'
import { toAssetUrlVersioned } from '../../../shared/tasks/taskRecords'
import type { PickerEntry } from './pickerEntries'

export interface MediaItemCardProps {
  entry: PickerEntry
  selected: boolean
  onActivate: (entry: PickerEntry) => void
  onPlay: (entry: PickerEntry) => void
}

const k = (key: string) => `productWorkspace.mediaPicker.${key}`

// An asset video's poster frame, made by the backend; undefined while it is
// made or when that failed.
function useAssetPoster(entry: PickerEntry): string | undefined {
  const wanted = entry.source === 'asset' && entry.kind === 'video'
  const [poster, setPoster] = useState<string>()
  useEffect(() => {
    setPoster(undefined)
    if (!wanted) return
    let alive = true
    ipc
      .extractAssetLibraryVideoPoster(entry.path)
      .then((path) => alive && path && setPoster(toAssetUrlVersioned(path, entry.playbackVersion ?? '')))
      .catch(() => undefined)
    return () => {
      alive = false
    }
  }, [wanted, entry.path, entry.playbackVersion])
  return poster
}

function Preview({ entry, poster }: { entry: PickerEntry; poster?: string }) {
  const src = poster ?? entry.previewSrc
  if (!src) return entry.kind === 'video' ? <Film className="media-card-film" size={28} aria-hidden /> : null
  // A video's own file as preview (product folder, or an asset before its
  // poster): its first frame.
  const isMediaItself = entry.kind === 'video' && !poster && (entry.source !== 'inspiration' || src === entry.path)
  if (isMediaItself) return <video src={src} preload="metadata" muted playsInline aria-hidden />
  return <img src={src} alt="" loading="lazy" decoding="async" />
}

// One card of the picker's grid: selects (or opens a folder) on click, Enter
// or Space; a video's play button previews it without selecting.
export function MediaItemCard({ entry, selected, onActivate, onPlay }: MediaItemCardProps) {
  const { t } = useTranslation()
  const poster = useAssetPoster(entry)
  const folder = entry.isImageSetFolder === true

  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    if (event.target !== event.currentTarget || (event.key !== 'Enter' && event.key !== ' ')) return
    event.preventDefault()
    onActivate(entry)
  }

  return (
    <div
      role="button"
      tabIndex={0}
      className={selected ? 'media-card media-card-selected' : 'media-card'}
      aria-pressed={folder ? undefined : selected}
      aria-label={folder ? t(k('openImageSet'), { name: entry.name }) : entry.name}
      data-key={entry.key}
      onClick={() => onActivate(entry)}
      onKeyDown={onKeyDown}
    >
      <div className="media-card-preview">
        <Preview entry={entry} poster={poster} />
        {folder && (
          <>
            <span className="media-card-badge">
              <Images size={12} aria-hidden />
              {t(k('imageSet'))}
            </span>
            <span className="media-card-count">{t(k('imageCount'), { count: entry.imageSetCount ?? 0 })}</span>
          </>
        )}
        {entry.kind === 'video' && !folder && (
          <>
            <span className="media-card-badge" aria-hidden>
              <Film size={12} />
            </span>
            <button
              type="button"
              className="media-card-play"
              aria-label={t(k('play'), { name: entry.name })}
              onClick={(event) => {
                event.stopPropagation()
                onPlay(entry)
              }}
              onKeyDown={(event) => event.stopPropagation()}
            >
              <Play size={18} aria-hidden />
            </button>
          </>
        )}
        {selected && (
          <span className="media-card-check" aria-hidden>
            <Check size={14} />
          </span>
        )}
      </div>
      <span className="media-card-name" title={entry.name}>
        {entry.name}
      </span>
    </div>
  )
}
