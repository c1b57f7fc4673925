import type { ReactNode, RefObject } from 'react'
import { useTranslation } from 'react-i18next'
import { DialogFrame } from '../../shared/ui/DialogFrame'
import { ContextMenu, MenuItem } from './ContextMenu'
import { LibraryPagination } from './LibraryPagination'
import { LibraryTagBar, TagsSubmenu } from './LibraryTagBar'
import type { PageSlice } from './libraryModel'
import type { LibraryNamespace, useTaggedLibrary } from './useTaggedLibrary'
import './libraries.css'

type TaggedLibraryState = ReturnType<typeof useTaggedLibrary<unknown, { tagId: string }>>

interface Props<T> {
  namespace: LibraryNamespace
  title: string
  toolbar: ReactNode
  library: TaggedLibraryState
  scrollRef: RefObject<HTMLDivElement | null>
  tagDialogDescription: string
  emptyText: string
  filteredEmptyText: string
  filteredCount: number
  slice: PageSlice<T>
  renderCard: (item: T) => ReactNode
  // The open card menu: set tags, open the folder (with its own label), delete.
  menu: { x: number; y: number; ownerId: string; openFolderLabel: string; onOpenFolder: () => void; onDelete: () => void } | null
  onCloseMenu: () => void
}

// The layout both tagged libraries share: sticky header with the tag row, the
// scrolling card grid with its status texts, the pagination bar and the card menu.
export function TaggedLibraryFrame<T>(props: Props<T>) {
  const { t } = useTranslation()
  const { library, namespace: ns, menu } = props

  const body = () => {
    if (library.loading) return <p className="library-status">{t('common.loading')}</p>
    if (library.loadError) return <p className="library-status library-status--error">{library.loadError}</p>
    if (library.items.length === 0) return <p className="library-status">{props.emptyText}</p>
    if (props.filteredCount === 0) return <p className="library-status">{props.filteredEmptyText}</p>
    return <div className="library-grid">{props.slice.items.map(props.renderCard)}</div>
  }

  return (
    <section className="library-page">
      <header className="library-header">
        <div className="library-heading">
          <h1>{props.title}</h1>
          {props.toolbar}
        </div>
        <LibraryTagBar
          namespace={ns}
          tags={library.tags}
          filter={library.tagFilter}
          dialogDescription={props.tagDialogDescription}
          onFilterChange={library.setTagFilter}
          onAddTag={library.addTag}
          onDeleteTag={library.deleteTag}
        />
      </header>
      <div ref={props.scrollRef} className="library-scroll">
        {body()}
      </div>
      {!library.loading && !library.loadError && (
        <LibraryPagination
          namespace={ns}
          slice={props.slice}
          pageSize={library.pageSize}
          onPageChange={library.setPage}
          onPageSizeChange={library.setPageSize}
        />
      )}
      {menu && (
        <ContextMenu x={menu.x} y={menu.y} onClose={props.onCloseMenu}>
          <TagsSubmenu
            namespace={ns}
            tags={library.tags}
            selected={library.tagMap[menu.ownerId] ?? []}
            onToggle={(tagId) => void library.toggleTag(menu.ownerId, tagId)}
          />
          <MenuItem label={menu.openFolderLabel} onSelect={menu.onOpenFolder} />
          <MenuItem label={t(`${ns}.delete`)} onSelect={menu.onDelete} />
        </ContextMenu>
      )}
    </section>
  )
}

// A dialog's action row whose buttons are all disabled while its command runs.
export function BusyDialogActions({ busy, onCancel, children }: { busy: boolean; onCancel: () => void; children: ReactNode }) {
  const { t } = useTranslation()
  return (
    <div className="dialog-actions">
      <button type="button" className="button" disabled={busy} onClick={onCancel}>
        {t('common.cancel')}
      </button>
      {children}
    </div>
  )
}

interface BusyConfirmProps {
  open: boolean
  busy: boolean
  title: string
  description: string
  onClose: () => void
  children: ReactNode
}

// A confirmation that cannot be closed while its command runs.
export function BusyConfirmDialog({ open, busy, title, description, onClose, children }: BusyConfirmProps) {
  return (
    <DialogFrame
      open={open}
      onOpenChange={(next) => !next && !busy && onClose()}
      title={title}
      description={description}
      className="dialog-small"
    >
      <BusyDialogActions busy={busy} onCancel={onClose}>
        {children}
      </BusyDialogActions>
    </DialogFrame>
  )
}
