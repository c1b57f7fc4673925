import { ChevronLeft, ChevronRight } from 'lucide-react'
import { useEffect, useState } from 'react'
import { useTranslation } from 'react-i18next'
import { DialogFrame } from '../../shared/ui/DialogFrame'
import { isImageSetEntry, isVideoEntry, parseInspirationImageSet, type InspirationEntry } from './inspirationModel'

interface LightboxProps {
  name: string
  images: string[]
  startIndex: number
  onClose: () => void
}

const wrap = (index: number, count: number) => ((index % count) + count) % count

export function InspirationLightbox({ name, images, startIndex, onClose }: LightboxProps) {
  const { t } = useTranslation()
  const count = images.length
  const [index, setIndex] = useState(() => Math.min(Math.max(0, startIndex), Math.max(0, count - 1)))
  const step = (delta: number) => setIndex((current) => wrap(current + delta, count))

  useEffect(() => {
    if (count < 2) return
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'ArrowLeft') setIndex((current) => wrap(current - 1, count))
      if (event.key === 'ArrowRight') setIndex((current) => wrap(current + 1, count))
    }
    window.addEventListener('keydown', onKey)
    return () => window.removeEventListener('keydown', onKey)
  }, [count])

  if (count === 0) return null
  return (
    <DialogFrame
      open
      onOpenChange={(open) => !open && onClose()}
      title={t('inspirationPage.lightboxTitle', { name, index: index + 1, count })}
      className="inspiration-lightbox"
      closeLabel={t('common.close')}
    >
      <div className="lightbox-stage">
        {count > 1 && (
          <button type="button" className="icon-button" aria-label={t('inspirationPage.previousImage')} onClick={() => step(-1)}>
            <ChevronLeft size={20} aria-hidden />
          </button>
        )}
        <img src={images[index]} alt={t('inspirationPage.imageIndex', { index: index + 1 })} />
        {count > 1 && (
          <button type="button" className="icon-button" aria-label={t('inspirationPage.nextImage')} onClick={() => step(1)}>
            <ChevronRight size={20} aria-hidden />
          </button>
        )}
      </div>
      {count > 1 && (
        <div className="lightbox-dots">
          {images.map((image, i) => (
            <button
              key={`${i}-${image}`}
              type="button"
              className={i === index ? 'lightbox-dot lightbox-dot--active' : 'lightbox-dot'}
              aria-label={t('inspirationPage.imageIndex', { index: i + 1 })}
              aria-current={i === index || undefined}
              onClick={() => setIndex(i)}
            />
          ))}
        </div>
      )}
    </DialogFrame>
  )
}

export function InspirationPreviewDialog({ entry, onClose }: { entry: InspirationEntry; onClose: () => void }) {
  const { t } = useTranslation()
  const [lightboxIndex, setLightboxIndex] = useState<number | null>(null)
  const name = entry.name?.trim() ?? ''
  const mediaUrl = (entry.mediaUrl ?? '').trim()
  const images = isImageSetEntry(entry) ? parseInspirationImageSet(entry) : []

  let body
  if (isVideoEntry(entry)) {
    body = <video className="preview-media" src={mediaUrl} controls autoPlay playsInline />
  } else if (isImageSetEntry(entry)) {
    body = (
      <div className="preview-set">
        {images.map((image) => {
          const caption = t('inspirationPage.imageIndex', { index: image.index })
          return (
            <button key={image.index} type="button" className="preview-set-item" onClick={() => setLightboxIndex(image.index - 1)}>
              <img src={image.mediaUrl} alt={caption} loading="lazy" />
              <span>{caption}</span>
            </button>
          )
        })}
      </div>
    )
  } else {
    body = <img className="preview-media" src={mediaUrl} alt={name} />
  }

  return (
    <>
      <DialogFrame
        open
        onOpenChange={(open) => !open && onClose()}
        title={name || t('mediaSourcePicker.preview')}
        className="inspiration-preview"
        closeLabel={t('common.close')}
      >
        {body}
      </DialogFrame>
      {lightboxIndex !== null && (
        <InspirationLightbox
          name={name}
          images={images.map((image) => image.mediaUrl)}
          startIndex={lightboxIndex}
          onClose={() => setLightboxIndex(null)}
        />
      )}
    </>
  )
}
