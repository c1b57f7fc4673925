import { ArrowLeft } from 'lucide-react'
import { useEffect, useMemo, useRef, useState, type ReactNode } from 'react'
import { useTranslation } from 'react-i18next'
import { toast } from 'sonner'
import { ipc, toAssetUrl } from '../../../shared/ipc'
import { toAssetUrlVersioned } from '../../../shared/tasks/taskRecords'
import { DialogFrame } from '../../../shared/ui/DialogFrame'
import { inspirationClient } from '../../inspiration/inspirationClient'
import { searchDebounceMs } from '../../inspiration/inspirationModel'
import { MediaItemCard } from './MediaItemCard'
import {
  assetEntries,
  formatsText,
  inspirationEntries,
  matchesSearch,
  messageOf,
  pageOf,
  passesMediaFilter,
  productFileEntries,
  type PickerEntry,
  type PickerMediaFilter,
} from './pickerEntries'
import { resolveSelection, toggleSelection } from './pickerSelection'
import { useAssetLibrary, usePickerGallery, useProductFiles } from './usePickerSources'
import './mediaPicker.css'

export interface MediaSourcePickerDialogProps {
  open: boolean
  onOpenChange: (open: boolean) => void
  accessToken: string
  productId: string
  productDirPath: string
  allowedExtensions: string[]
  maxFileSizeBytes: number
  maxSelectCount: number
  title?: string
  keepRemoteMediaUrls?: boolean
  onConfirm: (paths: string[]) => void
}

type Tab = 'product' | 'asset' | 'inspiration'

const k = (key: string) => `productWorkspace.mediaPicker.${key}`

// Chooses product files, library assets or gallery items; the field gets
// local paths that passed its limits (or, on request, the gallery's URLs).
export function MediaSourcePickerDialog(props: MediaSourcePickerDialogProps) {
  const { t } = useTranslation()
  return (
    <DialogFrame
      open={props.open}
      onOpenChange={props.onOpenChange}
      title={props.title ?? t(k('fromLibrary'))}
      className="media-picker"
      closeLabel={t(k('close'))}
    >
      {/* Mounted afresh on every opening, so each starts from its first state. */}
      <PickerBody {...props} />
    </DialogFrame>
  )
}

function PickerBody({
  onOpenChange,
  accessToken,
  productId,
  productDirPath,
  allowedExtensions,
  maxFileSizeBytes,
  maxSelectCount,
  keepRemoteMediaUrls = false,
  onConfirm,
}: MediaSourcePickerDialogProps) {
  const { t } = useTranslation()
  const hasProduct = productId.trim() !== '' && productDirPath.trim() !== ''
  const [tab, setTabState] = useState<Tab>(hasProduct ? 'product' : 'asset')
  const [selected, setSelected] = useState<string[]>([])
  const [searchText, setSearchText] = useState('')
  const [search, setSearch] = useState('')
  const [media, setMedia] = useState<PickerMediaFilter>('all')
  const [tagId, setTagId] = useState('all')
  const [categoryId, setCategoryId] = useState('all')
  const [assetPage, setAssetPage] = useState(1)
  const [openSetId, setOpenSetId] = useState<string | null>(null)
  const [preview, setPreview] = useState<PickerEntry | null>(null)
  const [confirming, setConfirming] = useState(false)
  const known = useRef(new Map<string, PickerEntry>())
  const scrollRef = useRef<HTMLDivElement>(null)
  const markerRef = useRef<HTMLDivElement>(null)

  // Search, filter, category and tab changes close an open image set; the
  // asset list goes back to its first page on the first three.
  const changed = (resetPage: boolean) => {
    setOpenSetId(null)
    if (resetPage) setAssetPage(1)
  }
  const setTab = (next: Tab) => {
    setTabState(next)
    changed(false)
  }

  useEffect(() => {
    const timer = setTimeout(() => setSearch(searchText.trim()), searchDebounceMs)
    return () => clearTimeout(timer)
  }, [searchText])
  useEffect(() => {
    setOpenSetId(null)
    setAssetPage(1)
  }, [search])

  const product = useProductFiles(tab === 'product', productDirPath, allowedExtensions, maxFileSizeBytes)
  const assets = useAssetLibrary(tab === 'asset')
  const gallery = usePickerGallery(inspirationClient, tab === 'inspiration', accessToken, { categoryId, media, search })

  const productList = useMemo(
    () =>
      productFileEntries(product.data, allowedExtensions, toAssetUrl).filter(
        (entry) => passesMediaFilter(entry.kind, media) && matchesSearch(entry.name, search),
      ),
    [product.data, allowedExtensions, media, search],
  )
  const assetList = useMemo(
    () => assetEntries(assets.data.items, assets.data.assignments, allowedExtensions, { media, tagId, search }, toAssetUrlVersioned),
    [assets.data, allowedExtensions, media, tagId, search],
  )
  const assetView = pageOf(assetList, assetPage)
  const pictureName = (name: string, index: number) => t(k('imageSetPicture'), { name, index })
  const galleryView = useMemo(
    () => inspirationEntries(gallery.items, allowedExtensions, media, pictureName),
    // pictureName follows t.
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [gallery.items, allowedExtensions, media, t],
  )
  const openSet = openSetId === null ? null : galleryView.shown.find((entry) => entry.imageSetId === openSetId)
  const galleryShown = openSetId === null ? galleryView.shown : (galleryView.sets.get(openSetId) ?? [])

  const shown = tab === 'product' ? productList : tab === 'asset' ? assetView.items : galleryShown
  const state = tab === 'product' ? product : tab === 'asset' ? assets : gallery

  // Every entry ever listed stays known, so a selection survives filtering and paging.
  useEffect(() => {
    for (const entry of [...productList, ...assetList, ...galleryView.shown, ...[...galleryView.sets.values()].flat()])
      known.current.set(entry.key, entry)
  }, [productList, assetList, galleryView])

  const { hasMore, loadMore } = gallery
  const markerShown = tab === 'inspiration' && openSetId === null && hasMore && shown.length > 0
  useEffect(() => {
    const marker = markerRef.current
    if (!markerShown || !marker) return
    const observer = new IntersectionObserver((records) => records.some((r) => r.isIntersecting) && loadMore(), {
      root: scrollRef.current,
      rootMargin: '120px',
    })
    observer.observe(marker)
    return () => observer.disconnect()
  }, [markerShown, loadMore])

  const activate = (entry: PickerEntry) => {
    if (entry.isImageSetFolder) {
      setOpenSetId(entry.imageSetId ?? null)
      return
    }
    known.current.set(entry.key, entry)
    const { next, overLimit } = toggleSelection(selected, entry.key, maxSelectCount)
    if (overLimit) toast.warning(t(k('selectLimit'), { count: maxSelectCount }))
    else setSelected(next)
  }

  async function confirm() {
    if (selected.length === 0) {
      toast.warning(t(k('selectAtLeastOne')))
      return
    }
    setConfirming(true)
    try {
      const entries = selected.flatMap((key) => known.current.get(key) ?? [])
      const paths = await resolveSelection(
        entries,
        { allowedExtensions, maxFileSizeBytes, maxSelectCount, keepRemoteMediaUrls },
        { download: ipc.downloadInspirationMedia, validate: ipc.validateTaskFiles },
      )
      if (paths.length === 0) {
        toast.warning(t(k('selectionInvalid')))
        return
      }
      onConfirm(paths)
      onOpenChange(false)
    } catch (failure) {
      toast.error(messageOf(failure, t(k('confirmFailed'))))
    } finally {
      setConfirming(false)
    }
  }

  const emptyText = () => {
    if (tab === 'product') return t(k(search || media !== 'all' ? 'noProductMatch' : 'noProductFiles'))
    if (tab === 'asset') return t(k(search || media !== 'all' || tagId !== 'all' ? 'noAssetMatch' : 'noAssets'))
    if (!accessToken.trim()) return t(k('inspirationSignIn'))
    if (openSetId !== null) return t(k('noSetPictures'))
    return t(k(search || media !== 'all' || categoryId !== 'all' ? 'noInspirationMatch' : 'noInspiration'))
  }

  let content: ReactNode
  if (state.loading) {
    content = (
      <div className="media-picker-state" role="status">
        <span className="spinner" aria-hidden />
        {t(k('loading'))}
      </div>
    )
  } else if (state.error) {
    content = (
      <div className="media-picker-state media-picker-error" role="alert">
        {state.error}
      </div>
    )
  } else if (shown.length === 0) {
    content = <div className="media-picker-state">{emptyText()}</div>
  } else {
    content = (
      <div className="media-picker-grid">
        {shown.map((entry) => (
          <MediaItemCard key={entry.key} entry={entry} selected={selected.includes(entry.key)} onActivate={activate} onPlay={setPreview} />
        ))}
      </div>
    )
  }

  const tabs: Tab[] = hasProduct ? ['product', 'asset', 'inspiration'] : ['asset', 'inspiration']
  const tabLabel = { product: 'tabProduct', asset: 'tabAsset', inspiration: 'tabInspiration' } as const

  return (
    <div className="media-picker-body">
      <div className="media-picker-tabs" role="tablist">
        {tabs.map((name) => (
          <button
            key={name}
            type="button"
            role="tab"
            aria-selected={tab === name}
            className={tab === name ? 'button button-primary' : 'button'}
            onClick={() => setTab(name)}
          >
            {t(k(tabLabel[name]))}
          </button>
        ))}
      </div>
      <div className="media-picker-toolbar">
        <select
          className="input"
          aria-label={t(k('mediaType'))}
          value={media}
          onChange={(event) => {
            setMedia(event.target.value as PickerMediaFilter)
            changed(true)
          }}
        >
          <option value="all">{t(k('all'))}</option>
          <option value="image">{t(k('images'))}</option>
          <option value="video">{t(k('videos'))}</option>
        </select>
        <input
          className="input"
          type="search"
          aria-label={t(k('search'))}
          placeholder={t(k('search'))}
          value={searchText}
          onChange={(event) => setSearchText(event.target.value)}
        />
      </div>
      {tab === 'asset' && (
        <FilterRow
          label={t(k('tags'))}
          allLabel={t(k('all'))}
          options={assets.data.tags}
          value={tagId}
          onChange={(id) => {
            setTagId(id)
            changed(true)
          }}
        />
      )}
      {tab === 'inspiration' && accessToken.trim() !== '' && (
        <FilterRow
          label={t(k('categories'))}
          allLabel={t(k('all'))}
          options={gallery.categories}
          value={categoryId}
          onChange={(id) => {
            setCategoryId(id)
            changed(false)
          }}
        />
      )}
      {tab === 'inspiration' && openSetId !== null && (
        <div className="media-picker-folder-bar">
          <button type="button" className="button" onClick={() => setOpenSetId(null)}>
            <ArrowLeft size={14} aria-hidden />
            {t(k('back'))}
          </button>
          <span>{openSet?.name || t(k('imageSet'))}</span>
        </div>
      )}
      <div className="media-picker-scroll" ref={scrollRef}>
        {content}
        {markerShown && <div ref={markerRef} className="media-picker-marker" />}
        {tab === 'inspiration' && gallery.loadingMore && <div className="media-picker-state">{t(k('loadingMore'))}</div>}
      </div>
      {tab === 'asset' && !state.loading && !state.error && assetView.total > 0 && (
        <nav className="media-picker-pagination" aria-label={t(k('tabAsset'))}>
          <span>{t(k('pagination'), { total: assetView.total, page: assetView.page, totalPages: assetView.totalPages })}</span>
          <div className="button-row">
            <button type="button" className="button" disabled={assetView.page <= 1} onClick={() => setAssetPage(assetView.page - 1)}>
              {t(k('previous'))}
            </button>
            {assetView.buttons.map((button, index) =>
              button === 'ellipsis' ? (
                <span key={`gap-${index}`} className="media-picker-ellipsis">
                  …
                </span>
              ) : (
                <button
                  key={button}
                  type="button"
                  className={button === assetView.page ? 'button button-primary' : 'button'}
                  aria-current={button === assetView.page ? 'page' : undefined}
                  onClick={() => setAssetPage(button)}
                >
                  {button}
                </button>
              ),
            )}
            <button
              type="button"
              className="button"
              disabled={assetView.page >= assetView.totalPages}
              onClick={() => setAssetPage(assetView.page + 1)}
            >
              {t(k('next'))}
            </button>
          </div>
        </nav>
      )}
      <div className="dialog-footer media-picker-footer">
        <span data-testid="media-picker-selected">
          {t(k('footer'), { selected: selected.length, max: maxSelectCount, formats: formatsText(allowedExtensions) })}
        </span>
        <div className="dialog-actions">
          <button type="button" className="button" onClick={() => onOpenChange(false)}>
            {t(k('cancel'))}
          </button>
          <button
            type="button"
            className="button button-primary"
            disabled={confirming || selected.length === 0}
            onClick={() => void confirm()}
          >
            {confirming ? t(k('processing')) : t(k('confirm'))}
          </button>
        </div>
      </div>
      <PreviewDialog entry={preview} onClose={() => setPreview(null)} />
    </div>
  )
}

function FilterRow(props: {
  label: string
  allLabel: string
  options: { id: string; name: string }[]
  value: string
  onChange: (id: string) => void
}) {
  const options = [{ id: 'all', name: props.allLabel }, ...props.options]
  return (
    <div className="media-picker-filters" role="group" aria-label={props.label}>
      {options.map((option) => (
        <button
          key={option.id}
          type="button"
          className={props.value === option.id ? 'button button-primary' : 'button'}
          aria-pressed={props.value === option.id}
          onClick={() => props.onChange(option.id)}
        >
          {option.name}
        </button>
      ))}
    </div>
  )
}

// A video played above the picker; closing it pauses the video.
function PreviewDialog({ entry, onClose }: { entry: PickerEntry | null; onClose: () => void }) {
  const { t } = useTranslation()
  const video = useRef<HTMLVideoElement>(null)
  // Remote addresses pass through both.
  const src = !entry ? '' : entry.playbackVersion === undefined ? toAssetUrl(entry.path) : toAssetUrlVersioned(entry.path, entry.playbackVersion)
  return (
    <DialogFrame
      open={entry !== null}
      onOpenChange={(open) => {
        if (open) return
        video.current?.pause()
        onClose()
      }}
      title={entry?.name || t(k('preview'))}
      className="media-picker-preview"
      closeLabel={t(k('close'))}
    >
      {entry && <video ref={video} src={src} controls autoPlay playsInline />}
    </DialogFrame>
  )
}
