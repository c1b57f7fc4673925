import { Search } from 'lucide-react'
import { useMemo, useRef, useState } from 'react'
import { useTranslation } from 'react-i18next'
import { toast } from 'sonner'
import { ipc } from '../../shared/ipc'
import { toAssetUrlVersioned } from '../../shared/tasks/taskRecords'
import { DialogFrame } from '../../shared/ui/DialogFrame'
import { ContextMenu, MenuItem } from '../libraries/ContextMenu'
import { LazyCover } from '../libraries/LazyCover'
import { LibraryPagination } from '../libraries/LibraryPagination'
import { LibraryTagBar, TagsSubmenu } from '../libraries/LibraryTagBar'
import { failureText, filterByTagAndName, pageOf, type LibraryTag } from '../libraries/libraryModel'
import { useTaggedLibrary, type TaggedLibrarySource } from '../libraries/useTaggedLibrary'
import '../libraries/libraries.css'

export interface LibraryProduct {
  id: string
  name: string
  sellingPoints?: string
  baseImagePath?: string | null
  productDirPath?: string | null
  updatedAt?: number
}

interface Assignment {
  productId: string
  tagId: string
}

const source: TaggedLibrarySource<LibraryProduct, Assignment> = {
  namespace: 'productLibrary',
  pageSizeKey: 'velmora.productLibrary.pageSize',
  loadFailedKey: 'libraries.loadProductFailed',
  list: async () => (await ipc.listLibraryProducts()) as unknown as LibraryProduct[],
  listTags: async () => (await ipc.listProductTags()) as unknown as LibraryTag[],
  listAssignments: async () => (await ipc.listProductTagAssignments()) as unknown as Assignment[],
  ownerOf: (assignment) => assignment.productId,
  createTag: async (name) => (await ipc.createProductTag(name)) as unknown as LibraryTag,
  deleteTag: (id) => ipc.deleteProductTag(id),
  setTags: (productId, tagIds) => ipc.setProductTags(productId, tagIds),
}

const folderOf = (product: LibraryProduct) => (product.productDirPath ?? '').trim()

export function ProductLibraryPage({ onOpenProduct }: { onOpenProduct: (product: LibraryProduct) => void }) {
  const { t } = useTranslation()
  const scrollRef = useRef<HTMLDivElement>(null)
  const library = useTaggedLibrary(source, scrollRef)
  const [menu, setMenu] = useState<{ x: number; y: number; product: LibraryProduct } | null>(null)
  const [deleting, setDeleting] = useState<{ product: LibraryProduct; busy: boolean } | null>(null)

  const filtered = useMemo(
    () =>
      filterByTagAndName(
        library.items,
        { tag: library.tagFilter, search: library.search, tagMap: library.tagMap },
        (product) => product.id,
        (product) => product.name,
      ),
    [library.items, library.tagFilter, library.search, library.tagMap],
  )
  const slice = pageOf(filtered, library.page, library.pageSize)

  const openFolder = async (product: LibraryProduct) => {
    setMenu(null)
    const folder = folderOf(product)
    if (!folder) {
      toast.error(t('productLibrary.productDirNotFound'))
      return
    }
    try {
      await ipc.openDirectory(folder)
    } catch (error) {
      toast.error(failureText(error, t('productLibrary.openDirFailed')))
    }
  }

  const deleteProduct = async (removeProductDir: boolean) => {
    if (!deleting) return
    setDeleting({ ...deleting, busy: true })
    try {
      await ipc.deleteLibraryProduct(deleting.product.id, removeProductDir)
      setDeleting(null)
      toast.success(t(removeProductDir ? 'productLibrary.productDeletedWithDir' : 'productLibrary.productDeleted'))
      void library.load()
    } catch (error) {
      toast.error(failureText(error, t('productLibrary.deleteFailed')))
      setDeleting((current) => current && { ...current, busy: false })
    }
  }

  const body = () => {
    if (library.loading) return <p className="library-status">{t('common.loading')}</p>
    if (library.loadError) return <p className="library-status library-status--error">{library.loadError}</p>
    if (library.items.length === 0) return <p className="library-status">{t('libraries.productEmpty')}</p>
    if (filtered.length === 0) return <p className="library-status">{t('productLibrary.noResultsFiltered')}</p>
    return (
      <div className="library-grid">
        {slice.items.map((product) => (
          <button
            key={product.id}
            type="button"
            className="library-card"
            data-product-id={product.id}
            onClick={() => onOpenProduct(product)}
            onContextMenu={(event) => {
              event.preventDefault()
              setMenu({ x: event.clientX, y: event.clientY, product })
            }}
          >
            {product.baseImagePath ? (
              <LazyCover
                className="library-cover"
                src={toAssetUrlVersioned(product.baseImagePath, product.updatedAt ?? '')}
                alt={product.name}
                scrollRootRef={scrollRef}
              />
            ) : (
              <div className="library-cover" />
            )}
            <span className="library-card-name">{product.name}</span>
            <span className="library-card-line">{product.sellingPoints?.trim() || t('productLibrary.noSellingPoints')}</span>
          </button>
        ))}
      </div>
    )
  }

  const target = deleting?.product
  const targetFolder = target ? folderOf(target) : ''
  return (
    <section className="library-page">
      <header className="library-header">
        <div className="library-heading">
          <h1>{t('nav.productLibrary')}</h1>
          <label className="library-search">
            <Search size={16} aria-hidden />
            <input
              className="input"
              value={library.search}
              placeholder={t('productLibrary.searchPlaceholder')}
              aria-label={t('productLibrary.searchPlaceholder')}
              onChange={(event) => library.setSearch(event.target.value)}
            />
          </label>
        </div>
        <LibraryTagBar
          namespace="productLibrary"
          tags={library.tags}
          filter={library.tagFilter}
          dialogDescription={t('libraries.productTagDialogDesc')}
          onFilterChange={library.setTagFilter}
          onAddTag={library.addTag}
          onDeleteTag={library.deleteTag}
        />
      </header>
      <div ref={scrollRef} className="library-scroll">
        {body()}
      </div>
      {!library.loading && !library.loadError && (
        <LibraryPagination
          namespace="productLibrary"
          slice={slice}
          pageSize={library.pageSize}
          onPageChange={library.setPage}
          onPageSizeChange={library.setPageSize}
        />
      )}
      {menu && (
        <ContextMenu x={menu.x} y={menu.y} onClose={() => setMenu(null)}>
          <TagsSubmenu
            namespace="productLibrary"
            tags={library.tags}
            selected={library.tagMap[menu.product.id] ?? []}
            onToggle={(tagId) => void library.toggleTag(menu.product.id, tagId)}
          />
          <MenuItem label={t('productLibrary.openProductDir')} onSelect={() => void openFolder(menu.product)} />
          <MenuItem
            label={t('productLibrary.delete')}
            onSelect={() => {
              setDeleting({ product: menu.product, busy: false })
              setMenu(null)
            }}
          />
        </ContextMenu>
      )}
      <DialogFrame
        open={deleting !== null}
        onOpenChange={(open) => !open && !deleting?.busy && setDeleting(null)}
        title={t('productLibrary.confirmDeleteTitle')}
        description={
          target
            ? t(targetFolder ? 'productLibrary.confirmDeleteWithDir' : 'productLibrary.confirmDeleteDbOnly', { name: target.name })
            : ''
        }
        className="dialog-small"
      >
        <div className="dialog-actions">
          <button type="button" className="button" disabled={deleting?.busy} onClick={() => setDeleting(null)}>
            {t('common.cancel')}
          </button>
          <button type="button" className="button" disabled={deleting?.busy} onClick={() => void deleteProduct(false)}>
            {deleting?.busy ? t('productLibrary.deleting') : t('productLibrary.deleteProduct')}
          </button>
          <button
            type="button"
            className="button button-danger"
            disabled={deleting?.busy || !targetFolder}
            onClick={() => void deleteProduct(true)}
          >
            {deleting?.busy ? t('productLibrary.deleting') : t('productLibrary.deleteProductAndDir')}
          </button>
        </div>
      </DialogFrame>
    </section>
  )
}
