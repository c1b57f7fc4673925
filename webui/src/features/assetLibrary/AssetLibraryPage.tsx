import { Plus, Search } from 'lucide-react'
import { useMemo, useRef, useState } from 'react'
import { useTranslation } from 'react-i18next'
import { toast } from 'sonner'
import { usePoll } from '../../shared/hooks/usePoll'
import { localizeBackendError } from '../../shared/i18n/backendMessages'
import { languageDisplayName } from '../../shared/i18n/instance'
import { ipc } from '../../shared/ipc'
import type { ProductDefinition, ProductPointsRuleRow } from '../../shared/ipc/types'
import { toAssetUrlVersioned } from '../../shared/tasks/taskRecords'
import { DialogFrame } from '../../shared/ui/DialogFrame'
import { toastFailure } from '../../shared/ui/failureToast'
import { SameStyleImageDialog, SameStyleVideoDialog, type SameStyleDialogProps } from '../inspiration'
import { failureText, filterByTagAndName, folderOfFile, pageOf, proposedAssetName, type LibraryTag } from '../libraries/libraryModel'
import { BusyConfirmDialog, BusyDialogActions, TaggedLibraryFrame } from '../libraries/TaggedLibraryFrame'
import { useTaggedLibrary, type TaggedLibrarySource } from '../libraries/useTaggedLibrary'
import { AssetCard } from './AssetCard'
import {
  assetPollMs,
  assetPickerExtensions,
  hasPrompt,
  isOutstanding,
  isVideoAsset,
  matchesMedia,
  promptStatusKey,
  sameStyleHint,
  type AssetLibraryItem,
  type MediaFilter,
} from './assetModel'

export interface AssetLibraryPageProps {
  accessToken: string
  session: SameStyleDialogProps['session']
  sameStyleDefinition: ProductDefinition | null | undefined
  videoSameStyleDefinition: ProductDefinition | null | undefined
  pointsRules: readonly ProductPointsRuleRow[]
  onSameStyleTaskCreated?: (taskId: string) => void
}

interface Assignment {
  assetId: string
  tagId: string
}

const source: TaggedLibrarySource<AssetLibraryItem, Assignment> = {
  namespace: 'assetLibrary',
  pageSizeKey: 'velmora.assetLibrary.pageSize',
  loadFailedKey: 'libraries.loadAssetFailed',
  list: async () => (await ipc.listAssetLibraryItems()) as unknown as AssetLibraryItem[],
  listTags: async () => (await ipc.listAssetLibraryTags()) as unknown as LibraryTag[],
  listAssignments: () => ipc.listAssetLibraryTagAssignments(),
  ownerOf: (assignment) => assignment.assetId,
  createTag: async (name) => (await ipc.createAssetLibraryTag(name)) as unknown as LibraryTag,
  deleteTag: (id) => ipc.deleteAssetLibraryTag(id),
  setTags: (assetId, tagIds) => ipc.setAssetLibraryTags(assetId, tagIds),
}

const assetNameLimit = 120
const mediaFilters: MediaFilter[] = ['all', 'image', 'video']
const mediaFilterKeys = { all: 'mediaFilterAll', image: 'mediaFilterImage', video: 'mediaFilterVideo' } as const

export function AssetLibraryPage(props: AssetLibraryPageProps) {
  const { t } = useTranslation()
  const scrollRef = useRef<HTMLDivElement>(null)
  const library = useTaggedLibrary(source, scrollRef)
  const [media, setMedia] = useState<MediaFilter>('all')
  const [menu, setMenu] = useState<{ x: number; y: number; item: AssetLibraryItem } | null>(null)
  const [importing, setImporting] = useState<{ path: string; name: string; busy: boolean } | null>(null)
  const [deleting, setDeleting] = useState<{ item: AssetLibraryItem; busy: boolean } | null>(null)
  const [preview, setPreview] = useState<AssetLibraryItem | null>(null)
  const [sameStyle, setSameStyle] = useState<AssetLibraryItem | null>(null)

  usePoll(library.items.some(isOutstanding), { intervalMs: assetPollMs, immediate: false }, { read: library.load })

  const filtered = useMemo(
    () =>
      filterByTagAndName(
        library.items.filter((item) => matchesMedia(item, media)),
        { tag: library.tagFilter, search: library.search, tagMap: library.tagMap },
        (item) => item.id,
        (item) => item.name,
      ),
    [library.items, media, library.tagFilter, library.search, library.tagMap],
  )
  const slice = pageOf(filtered, library.page, library.pageSize)

  const pickFile = async () => {
    const answer = await ipc.openFileDialog({
      multiple: false,
      directory: false,
      filters: [{ name: t('assetLibrary.mediaPickerFilter'), extensions: assetPickerExtensions }],
    })
    if (typeof answer !== 'string' || !answer) return
    setImporting({ path: answer, name: proposedAssetName(answer) || t('assetLibrary.unnamedAsset'), busy: false })
  }

  const confirmImport = async () => {
    if (!importing) return
    const path = importing.path.trim()
    const name = importing.name.trim()
    if (!path) return void toast.error(t('assetLibrary.pickFileFirst'))
    if (!name) return void toast.error(t('assetLibrary.enterAssetName'))
    setImporting({ ...importing, busy: true })
    try {
      await ipc.createAssetLibraryItem({
        accessToken: props.accessToken,
        name,
        sourcePath: path,
        promptLanguage: languageDisplayName(),
      })
      setImporting(null)
      toast.success(t('assetLibrary.assetAdded'))
      void library.load()
    } catch (error) {
      toast.error(failureText(error, t('assetLibrary.addAssetFailed')))
      setImporting((current) => current && { ...current, busy: false })
    }
  }

  const deleteAsset = async (removeFile: boolean) => {
    if (!deleting) return
    setDeleting({ ...deleting, busy: true })
    try {
      await ipc.deleteAssetLibraryItem(deleting.item.id, removeFile)
      setDeleting(null)
      toast.success(t(removeFile ? 'assetLibrary.deletedWithFile' : 'assetLibrary.deletedRecordOnly'))
      void library.load()
    } catch (error) {
      toast.error(failureText(error, t('assetLibrary.deleteFailed')))
      setDeleting((current) => current && { ...current, busy: false })
    }
  }

  const openFolder = async (item: AssetLibraryItem) => {
    setMenu(null)
    const folder = folderOfFile(item.filePath ?? '')
    if (!folder) return void toast.error(t('assetLibrary.assetDirNotFound'))
    try {
      await ipc.openDirectory(folder)
    } catch (error) {
      toastFailure(error, t('assetLibrary.openDirFailed'))
    }
  }

  const openPreview = (item: AssetLibraryItem) => {
    if ((item.filePath ?? '').trim()) setPreview(item)
  }

  const card = (item: AssetLibraryItem) => {
    const statusKey = item.promptStatus === 'success' ? '' : promptStatusKey(item.promptStatus)
    const error = (item.promptError ?? '').trim()
    return (
      <article
        key={item.id}
        className="library-card"
        data-asset-id={item.id}
        onContextMenu={(event) => {
          event.preventDefault()
          setMenu({ x: event.clientX, y: event.clientY, item })
        }}
      >
        <div
          role="button"
          tabIndex={0}
          aria-label={t(isVideoAsset(item) ? 'assetLibrary.playVideoAria' : 'assetLibrary.previewImageAria', { name: item.name })}
          onClick={() => openPreview(item)}
          onKeyDown={(event) => {
            if (event.key !== 'Enter' && event.key !== ' ') return
            event.preventDefault()
            openPreview(item)
          }}
        >
          {item.filePath && <AssetCard item={item} scrollRootRef={scrollRef} />}
        </div>
        <span className="library-card-name" title={item.name}>
          {item.name}
        </span>
        {statusKey && (
          <span className={item.promptStatus === 'failed' ? 'library-card-line library-card-line--error' : 'library-card-line'}>
            {t(statusKey)}
            {item.promptStatus === 'failed' && error && `：${localizeBackendError(error, error)}`}
          </span>
        )}
        <button
          type="button"
          className="button"
          disabled={!hasPrompt(item)}
          title={sameStyleHint(item, t)}
          onClick={() => setSameStyle(item)}
        >
          {t('assetLibrary.sameStyle')}
        </button>
      </article>
    )
  }

  const target = deleting?.item
  const previewPath = (preview?.filePath ?? '').trim()
  const previewVideo = preview ? isVideoAsset(preview) : false
  const sameStyleProps = {
    referenceItem: sameStyle,
    session: props.session,
    pointsRules: props.pointsRules,
    onTaskCreated: props.onSameStyleTaskCreated,
    onOpenChange: (open: boolean) => !open && setSameStyle(null),
  }
  return (
    <>
      <TaggedLibraryFrame
        namespace="assetLibrary"
        title={t('nav.assetLibrary')}
        toolbar={
          <div className="library-toolbar">
            <select
              className="input"
              aria-label={t('assetLibrary.mediaFilterAria')}
              value={media}
              onChange={(event) => {
                setMedia(event.target.value as MediaFilter)
                library.setPage(1)
              }}
            >
              {mediaFilters.map((filter) => (
                <option key={filter} value={filter}>
                  {t(`assetLibrary.${mediaFilterKeys[filter]}`)}
                </option>
              ))}
            </select>
            <label className="library-search">
              <Search size={16} aria-hidden />
              <input
                className="input"
                value={library.search}
                placeholder={t('assetLibrary.searchPlaceholder')}
                aria-label={t('assetLibrary.searchAria')}
                onChange={(event) => library.setSearch(event.target.value)}
              />
            </label>
            <button type="button" className="button button-primary" onClick={() => void pickFile()}>
              <Plus size={14} aria-hidden />
              {t('assetLibrary.addAsset')}
            </button>
          </div>
        }
        library={library}
        scrollRef={scrollRef}
        tagDialogDescription={t('libraries.assetTagDialogDesc')}
        emptyText={t('libraries.assetEmpty')}
        filteredEmptyText={t('assetLibrary.emptyFiltered')}
        filteredCount={filtered.length}
        slice={slice}
        renderCard={card}
        menu={
          menu && {
            x: menu.x,
            y: menu.y,
            ownerId: menu.item.id,
            openFolderLabel: t('assetLibrary.openContainingDir'),
            onOpenFolder: () => void openFolder(menu.item),
            onDelete: () => {
              setDeleting({ item: menu.item, busy: false })
              setMenu(null)
            },
          }
        }
        onCloseMenu={() => setMenu(null)}
      />
      <DialogFrame
        open={importing !== null}
        onOpenChange={(open) => !open && !importing?.busy && setImporting(null)}
        title={t('assetLibrary.addAssetTitle')}
        description={t('libraries.assetImportHint', { path: t('libraries.dirAssetWithDate') })}
      >
        <div className="library-form">
          <span>
            {t('assetLibrary.fileLabel')}: {importing?.path || t('assetLibrary.notSelected')}
          </span>
          <label className="library-form">
            <span>{t('assetLibrary.assetNameLabel')}</span>
            <input
              className="input"
              maxLength={assetNameLimit}
              placeholder={t('assetLibrary.assetNamePlaceholder')}
              value={importing?.name ?? ''}
              onChange={(event) => importing && setImporting({ ...importing, name: event.target.value })}
            />
          </label>
        </div>
        <BusyDialogActions busy={importing?.busy === true} onCancel={() => setImporting(null)}>
          <button
            type="button"
            className="button button-primary"
            disabled={importing?.busy || !importing?.path.trim() || !importing?.name.trim()}
            onClick={() => void confirmImport()}
          >
            {importing?.busy ? t('assetLibrary.saving') : t('common.confirm')}
          </button>
        </BusyDialogActions>
      </DialogFrame>
      <BusyConfirmDialog
        open={deleting !== null}
        busy={deleting?.busy === true}
        title={t('assetLibrary.confirmDeleteTitle')}
        description={
          target ? `${t('assetLibrary.confirmDeletePrefix')} 「${target.name}」${t('libraries.assetDeleteWithFilesHint')}` : ''
        }
        onClose={() => setDeleting(null)}
      >
        <button type="button" className="button" disabled={deleting?.busy} onClick={() => void deleteAsset(false)}>
          {deleting?.busy ? t('assetLibrary.deleting') : t('assetLibrary.deleteRecordOnly')}
        </button>
        <button
          type="button"
          className="button button-danger"
          disabled={deleting?.busy || !(target?.filePath ?? '').trim()}
          onClick={() => void deleteAsset(true)}
        >
          {deleting?.busy ? t('assetLibrary.deleting') : t('assetLibrary.deleteWithFile')}
        </button>
      </BusyConfirmDialog>
      <DialogFrame
        open={preview !== null}
        onOpenChange={(open) => !open && setPreview(null)}
        title={preview?.name || t(previewVideo ? 'assetLibrary.videoPreviewTitle' : 'assetLibrary.imagePreviewTitle')}
        closeLabel={t('common.cancel')}
      >
        {preview && (
          <div className="library-preview">
            {previewVideo ? (
              <video src={toAssetUrlVersioned(previewPath, preview.updatedAt ?? '')} controls autoPlay playsInline />
            ) : (
              <img src={toAssetUrlVersioned(previewPath, preview.updatedAt ?? '')} alt={preview.name} />
            )}
          </div>
        )}
      </DialogFrame>
      <SameStyleImageDialog
        {...sameStyleProps}
        open={sameStyle !== null && !isVideoAsset(sameStyle)}
        definition={props.sameStyleDefinition}
      />
      <SameStyleVideoDialog
        {...sameStyleProps}
        open={sameStyle !== null && isVideoAsset(sameStyle)}
        definition={props.videoSameStyleDefinition}
      />
    </>
  )
}
