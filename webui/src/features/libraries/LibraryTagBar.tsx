import { Check, Plus } from 'lucide-react'
import { useState } from 'react'
import { useTranslation } from 'react-i18next'
import { DialogFrame } from '../../shared/ui/DialogFrame'
import { ContextMenu, MenuItem } from './ContextMenu'
import type { LibraryTag, TagFilter } from './libraryModel'
import { BusyConfirmDialog, BusyDialogActions } from './TaggedLibraryFrame'
import type { LibraryNamespace } from './useTaggedLibrary'

interface TagBarProps {
  namespace: LibraryNamespace
  tags: LibraryTag[]
  filter: TagFilter
  dialogDescription: string
  onFilterChange: (filter: TagFilter) => void
  onAddTag: (name: string) => Promise<boolean>
  onDeleteTag: (tag: LibraryTag) => Promise<boolean>
}

const tagNameLimit = 32

// The tag filter row with its add-tag dialog and per-tag delete menu.
export function LibraryTagBar({ namespace: ns, tags, filter, dialogDescription, ...actions }: TagBarProps) {
  const { t } = useTranslation()
  const [menu, setMenu] = useState<{ x: number; y: number; tag: LibraryTag } | null>(null)
  const [adding, setAdding] = useState<{ name: string; busy: boolean } | null>(null)
  const [deleting, setDeleting] = useState<{ tag: LibraryTag; busy: boolean } | null>(null)

  const submitAdd = async () => {
    if (!adding || adding.busy) return
    setAdding({ ...adding, busy: true })
    const closed = await actions.onAddTag(adding.name)
    setAdding(closed ? null : { ...adding, busy: false })
  }
  const submitDelete = async () => {
    if (!deleting) return
    setDeleting({ ...deleting, busy: true })
    const closed = await actions.onDeleteTag(deleting.tag)
    setDeleting(closed ? null : { ...deleting, busy: false })
  }
  const filterButton = (value: TagFilter, label: string, tag?: LibraryTag) => (
    <button
      key={value}
      type="button"
      className={filter === value ? 'library-tag library-tag--active' : 'library-tag'}
      aria-pressed={filter === value}
      onClick={() => actions.onFilterChange(value)}
      onContextMenu={
        tag
          ? (event) => {
              event.preventDefault()
              setMenu({ x: event.clientX, y: event.clientY, tag })
            }
          : undefined
      }
    >
      {label}
    </button>
  )

  return (
    <div className="library-tags" role="group" aria-label={t(`${ns}.tagFilterAria`)}>
      {filterButton('all', t('common.all'))}
      {tags.map((tag) => filterButton(tag.id, tag.name, tag))}
      <button type="button" className="library-tag library-tag--add" onClick={() => setAdding({ name: '', busy: false })}>
        <Plus size={14} aria-hidden />
        {t(`${ns}.addTag`)}
      </button>
      {menu && (
        <ContextMenu x={menu.x} y={menu.y} onClose={() => setMenu(null)}>
          <MenuItem
            label={t(`${ns}.deleteTag`)}
            onSelect={() => {
              setDeleting({ tag: menu.tag, busy: false })
              setMenu(null)
            }}
          />
        </ContextMenu>
      )}
      <DialogFrame
        open={adding !== null}
        onOpenChange={(open) => !open && !adding?.busy && setAdding(null)}
        title={t(`${ns}.addTagTitle`)}
        description={dialogDescription}
        className="dialog-small"
      >
        <form
          onSubmit={(event) => {
            event.preventDefault()
            void submitAdd()
          }}
        >
          <input
            className="input"
            autoFocus
            maxLength={tagNameLimit}
            placeholder={t(`${ns}.tagNamePlaceholder`)}
            value={adding?.name ?? ''}
            onChange={(event) => adding && setAdding({ ...adding, name: event.target.value })}
          />
          <BusyDialogActions busy={adding?.busy === true} onCancel={() => setAdding(null)}>
            <button type="submit" className="button button-primary" disabled={adding?.busy || !adding?.name.trim()}>
              {adding?.busy ? t(`${ns}.adding`) : t(`${ns}.add`)}
            </button>
          </BusyDialogActions>
        </form>
      </DialogFrame>
      <BusyConfirmDialog
        open={deleting !== null}
        busy={deleting?.busy === true}
        title={t(`${ns}.deleteTagTitle`)}
        description={t(`${ns}.deleteTagConfirm`, { name: deleting?.tag.name ?? '' })}
        onClose={() => setDeleting(null)}
      >
        <button type="button" className="button button-danger" disabled={deleting?.busy} onClick={() => void submitDelete()}>
          {deleting?.busy ? t(`${ns}.deleting`) : t(`${ns}.deleteTag`)}
        </button>
      </BusyConfirmDialog>
    </div>
  )
}

// The set-tags entry of a card menu: the tag list opens while the pointer is over it.
export function TagsSubmenu(props: {
  namespace: LibraryNamespace
  tags: LibraryTag[]
  selected: readonly string[]
  onToggle: (tagId: string) => void
}) {
  const { t } = useTranslation()
  const [open, setOpen] = useState(false)
  return (
    <div className="library-submenu" onMouseEnter={() => setOpen(true)} onMouseLeave={() => setOpen(false)}>
      <button type="button" role="menuitem" className="library-menu-item" aria-haspopup="menu" onClick={() => setOpen(true)}>
        {t(`${props.namespace}.setTags`)}
      </button>
      {open && (
        <div className="library-menu library-menu--sub" role="menu">
          {props.tags.length === 0 ? (
            <span className="library-menu-item library-menu-item--muted">{t(`${props.namespace}.noTags`)}</span>
          ) : (
            props.tags.map((tag) => (
              <button
                key={tag.id}
                type="button"
                role="menuitemcheckbox"
                aria-checked={props.selected.includes(tag.id)}
                className="library-menu-item"
                onClick={() => props.onToggle(tag.id)}
              >
                <span className="library-check">{props.selected.includes(tag.id) && <Check size={14} aria-hidden />}</span>
                {tag.name}
              </button>
            ))
          )}
        </div>
      )}
    </div>
  )
}
