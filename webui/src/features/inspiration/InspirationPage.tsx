import { Images, Search, Video } from 'lucide-react'
import { useEffect, useRef, useState } from 'react'
import { useTranslation } from 'react-i18next'
import { toast } from 'sonner'
import type { ProductDefinition, ProductPointsRuleRow } from '../../shared/ipc/types'
import { isRemoteUrl } from '../../shared/points/cloudInputs'
import { inspirationClient as defaultClient, type InspirationClient } from './inspirationClient'
import {
  isImageSetEntry,
  isSameStyleReady,
  isVideoEntry,
  parseInspirationImageSet,
  toReferenceItem,
  type InspirationEntry,
  type InspirationMediaFilter,
  type SameStyleReferenceItem,
} from './inspirationModel'
import { InspirationPreviewDialog } from './InspirationPreview'
import { SameStyleImageDialog, SameStyleVideoDialog, type SameStyleDialogProps } from './SameStyleDialogs'
import { SameStyleImageSetDialog } from './SameStyleImageSetDialog'
import type { SameStyleWorkspaceContext } from './sameStyle'
import { useInspirationGallery } from './useInspirationGallery'
import './inspiration.css'

export interface InspirationPageProps {
  accessToken: string
  session: SameStyleDialogProps['session']
  sameStyleDefinition: ProductDefinition | null | undefined
  videoSameStyleDefinition: ProductDefinition | null | undefined
  pointsRules: readonly ProductPointsRuleRow[]
  onSameStyleTaskCreated?: (rootTaskId: string) => void
  embedded?: boolean
  workspaceContext?: SameStyleWorkspaceContext
  // The gallery's cloud requests; the default talks to the configured service.
  client?: InspirationClient
}

type OpenDialog =
  | { kind: 'image' | 'video'; item: SameStyleReferenceItem; presetConfig: string | null }
  | { kind: 'image_set'; entry: InspirationEntry }

const mediaFilters: { value: InspirationMediaFilter; labelKey: string }[] = [
  { value: 'all', labelKey: 'common.all' },
  { value: 'image', labelKey: 'mediaSourcePicker.mediaTypeImage' },
  { value: 'video', labelKey: 'mediaSourcePicker.mediaTypeVideo' },
  { value: 'image_set', labelKey: 'inspirationPage.mediaTypeImageSet' },
]

function coverOf(entry: InspirationEntry): string {
  const cover = (entry.coverUrl ?? '').trim()
  if (cover || isVideoEntry(entry)) return cover
  return isImageSetEntry(entry) ? (parseInspirationImageSet(entry)[0]?.mediaUrl ?? '') : (entry.mediaUrl ?? '').trim()
}

export function InspirationPage(props: InspirationPageProps) {
  const { t } = useTranslation()
  const { sameStyleDefinition, videoSameStyleDefinition } = props
  const gallery = useInspirationGallery(props.client ?? defaultClient, props.accessToken)
  const [preview, setPreview] = useState<InspirationEntry | null>(null)
  const [dialog, setDialog] = useState<OpenDialog | null>(null)
  const scrollRef = useRef<HTMLDivElement>(null)
  const sentinelRef = useRef<HTMLDivElement>(null)
  const loadMore = useRef(gallery.loadMore)
  loadMore.current = gallery.loadMore
  const token = props.accessToken.trim()

  const showList = !gallery.loading && !gallery.error && gallery.entries.length > 0
  useEffect(() => {
    const sentinel = sentinelRef.current
    if (!showList || !sentinel || typeof IntersectionObserver === 'undefined') return
    const observer = new IntersectionObserver(
      (records) => {
        if (records.some((record) => record.isIntersecting)) loadMore.current()
      },
      { root: scrollRef.current, rootMargin: '200px' },
    )
    observer.observe(sentinel)
    return () => observer.disconnect()
    // Observing afresh after each append reports a marker that is still in view.
  }, [showList, gallery.entries.length])

  function startSameStyle(entry: InspirationEntry) {
    if (!isSameStyleReady(entry)) return
    if (isImageSetEntry(entry)) {
      if (!sameStyleDefinition) toast.error(t('inspirationPage.imageSameStyleConfigMissing'))
      else setDialog({ kind: 'image_set', entry })
      return
    }
    if (!isRemoteUrl(entry.mediaUrl)) {
      toast.error(t('inspirationPage.invalidMediaUrl'))
      return
    }
    const video = isVideoEntry(entry)
    if (!(video ? videoSameStyleDefinition : sameStyleDefinition)) {
      const feature = t(video ? 'mediaSourcePicker.mediaTypeVideo' : 'mediaSourcePicker.mediaTypeImage')
      toast.error(t('inspirationPage.sameStyleConfigMissing', { feature }))
      return
    }
    setDialog({
      kind: video ? 'video' : 'image',
      item: toReferenceItem(entry, Date.now()),
      presetConfig: entry.presetConfig?.trim() || null,
    })
  }

  function emptyText(): string {
    if (!token) return t('inspirationPage.loginRequired')
    return t(gallery.filtered ? 'inspirationPage.emptyFiltered' : 'inspirationPage.emptyDefault')
  }

  function card(entry: InspirationEntry) {
    const ready = isSameStyleReady(entry)
    const blockedTitle = isImageSetEntry(entry) ? t('inspirationPage.imageSetMediaInvalid') : t('inspirationPage.noPresetPrompt')
    const cover = coverOf(entry)
    return (
      <article key={entry.id} className="inspiration-card" data-entry-id={entry.id}>
        <button type="button" className="inspiration-cover" aria-label={entry.name ?? ''} onClick={() => setPreview(entry)}>
          {cover ? <img src={cover} alt="" loading="lazy" /> : <span className="inspiration-cover-blank" />}
        </button>
        {isVideoEntry(entry) && (
          <span className="inspiration-badge" aria-label={t('mediaSourcePicker.mediaTypeVideo')}>
            <Video size={14} aria-hidden />
          </span>
        )}
        {isImageSetEntry(entry) && (
          <span className="inspiration-badge">
            <Images size={14} aria-hidden />
            {t('mediaSourcePicker.imageSet')}
          </span>
        )}
        <div className="inspiration-overlay">
          <div className="inspiration-caption">
            <strong>{entry.name}</strong>
            {entry.categoryName && <span>{entry.categoryName}</span>}
          </div>
          <button
            type="button"
            className="button button-primary"
            disabled={!ready}
            title={ready ? undefined : blockedTitle}
            onClick={() => startSameStyle(entry)}
          >
            {t('inspirationPage.sameStyle')}
          </button>
        </div>
      </article>
    )
  }

  let content
  if (gallery.loading) content = <p className="empty">{t('common.loading')}</p>
  else if (gallery.error) content = <p className="error-text">{gallery.error}</p>
  else if (gallery.entries.length === 0) content = <p className="empty">{emptyText()}</p>
  else content = <div className="inspiration-masonry">{gallery.entries.map(card)}</div>

  const closeDialog = (open: boolean) => !open && setDialog(null)
  const dialogProps = {
    session: props.session,
    pointsRules: props.pointsRules,
    workspaceContext: props.workspaceContext,
    onTaskCreated: props.onSameStyleTaskCreated,
    onOpenChange: closeDialog,
  }

  return (
    <section className={props.embedded ? 'inspiration-page inspiration-page--embedded' : 'inspiration-page'}>
      <header className="inspiration-header">
        {props.embedded ? (
          <h2>{t('inspirationPage.findInspiration')}</h2>
        ) : (
          <>
            <h1>{t('inspirationPage.pageTitle')}</h1>
            <p className="hint">{t('inspirationPage.subtitle')}</p>
          </>
        )}
        <div className="inspiration-toolbar">
          <label className="inspiration-search">
            <Search size={14} aria-hidden />
            <input
              className="input"
              type="search"
              aria-label={t('inspirationPage.searchPlaceholder')}
              placeholder={t('inspirationPage.searchPlaceholder')}
              value={gallery.searchText}
              onChange={(event) => gallery.setSearchText(event.target.value)}
            />
          </label>
          <div role="group" aria-label={t('inspirationPage.mediaFilterAria')} className="inspiration-chips">
            {mediaFilters.map((filter) => (
              <button
                key={filter.value}
                type="button"
                className="chip"
                aria-pressed={gallery.mediaType === filter.value}
                onClick={() => gallery.setMediaType(filter.value)}
              >
                {t(filter.labelKey)}
              </button>
            ))}
          </div>
        </div>
        <div role="group" aria-label={t('inspirationPage.categoryFilterAria')} className="inspiration-chips">
          {[{ id: 'all', name: t('common.all') }, ...gallery.categories].map((category) => (
            <button
              key={category.id}
              type="button"
              className="chip"
              aria-pressed={gallery.categoryId === category.id}
              onClick={() => gallery.setCategoryId(category.id)}
            >
              {category.name}
            </button>
          ))}
        </div>
      </header>
      <div className="inspiration-scroll" ref={scrollRef}>
        {content}
        {showList && (
          <>
            <div ref={sentinelRef} className="inspiration-sentinel" data-testid="inspiration-sentinel" />
            <p className="hint inspiration-footer">
              {gallery.loadingMore
                ? t('mediaSourcePicker.loadingMore')
                : gallery.hasMore
                  ? t('inspirationPage.scrollToLoadMore')
                  : t('inspirationPage.allLoaded')}
            </p>
          </>
        )}
      </div>
      {preview && <InspirationPreviewDialog entry={preview} onClose={() => setPreview(null)} />}
      <SameStyleImageDialog
        {...dialogProps}
        open={dialog?.kind === 'image'}
        referenceItem={dialog?.kind === 'image' ? dialog.item : null}
        presetConfig={dialog?.kind === 'image' ? dialog.presetConfig : null}
        definition={sameStyleDefinition}
      />
      <SameStyleVideoDialog
        {...dialogProps}
        open={dialog?.kind === 'video'}
        referenceItem={dialog?.kind === 'video' ? dialog.item : null}
        presetConfig={dialog?.kind === 'video' ? dialog.presetConfig : null}
        definition={videoSameStyleDefinition}
      />
      <SameStyleImageSetDialog
        {...dialogProps}
        open={dialog?.kind === 'image_set'}
        entry={dialog?.kind === 'image_set' ? dialog.entry : null}
        definition={sameStyleDefinition}
      />
    </section>
  )
}
