import { Search } from 'lucide-react'
import { useMemo, useRef, useState } from 'react'
import { useTranslation } from 'react-i18next'
import { toast } from 'sonner'
import { ipc } from '../../shared/ipc'
import { toAssetUrlVersioned } from '../../shared/tasks/taskRecords'
import { toastFailure } from '../../shared/ui/failureToast'
import { LazyCover } from '../libraries/LazyCover'
import { failureText, filterByTagAndName, pageOf, type LibraryTag } from '../libraries/libraryModel'
import { BusyConfirmDialog, TaggedLibraryFrame } from '../libraries/TaggedLibraryFrame'
import { useTaggedLibrary, type TaggedLibrarySource } from '../libraries/useTaggedLibrary'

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
      toastFailure(error, t('productLibrary.openDirFailed'))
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

  const card = (product: LibraryProduct) => (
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
  )

  const target = deleting?.product
  const targetFolder = target ? folderOf(target) : ''
  return (
    <>
      <TaggedLibraryFrame
        namespace="productLibrary"
        title={t('nav.productLibrary')}
        toolbar={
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
        }
        library={library}
        scrollRef={scrollRef}
        tagDialogDescription={t('libraries.productTagDialogDesc')}
        emptyText={t('libraries.productEmpty')}
        filteredEmptyText={t('productLibrary.noResultsFiltered')}
        filteredCount={filtered.length}
        slice={slice}
        renderCard={card}
        menu={
          menu && {
            x: menu.x,
            y: menu.y,
            ownerId: menu.product.id,
            openFolderLabel: t('productLibrary.openProductDir'),
            onOpenFolder: () => void openFolder(menu.product),
            onDelete: () => {
              setDeleting({ product: menu.product, busy: false })
              setMenu(null)
            },
          }
        }
        onCloseMenu={() => setMenu(null)}
      />
      <BusyConfirmDialog
        open={deleting !== null}
        busy={deleting?.busy === true}
        title={t('productLibrary.confirmDeleteTitle')}
        description={
          target
            ? t(targetFolder ? 'productLibrary.confirmDeleteWithDir' : 'productLibrary.confirmDeleteDbOnly', { name: target.name })
            : ''
        }
        onClose={() => setDeleting(null)}
      >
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
      </BusyConfirmDialog>
    </>
  )
}
