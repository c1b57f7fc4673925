import { Zap } from 'lucide-react'
import { useEffect, useMemo, useState } from 'react'
import { useTranslation } from 'react-i18next'
import { toast } from 'sonner'
import { initialFormValues, isFieldValueEmpty, updateDependentSelects, type FormValues } from '../../shared/forms/taskFormState'
import { usePoll } from '../../shared/hooks/usePoll'
import { ipc } from '../../shared/ipc'
import type { JsonObject, ProductDefinition, ProductPointsRuleRow } from '../../shared/ipc/types'
import { pointsPerTask } from '../../shared/points/pointsRules'
import { toAssetUrlFresh, toAssetUrlVersioned } from '../../shared/tasks/taskRecords'
import { DialogFrame } from '../../shared/ui/DialogFrame'
import { toastFailure } from '../../shared/ui/failureToast'
import { ContextMenu, MenuItem } from '../libraries/ContextMenu'
import { failureText, parentFolder } from '../libraries/libraryModel'
import { BusyConfirmDialog, BusyDialogActions } from '../libraries/TaggedLibraryFrame'
import {
  canRegenerate,
  finishedTaskStatuses,
  imageLibraryPollMs,
  imageLibraryKinds,
  orderFormFields,
  orderFormInput,
  priceInput,
  regenerateValues,
  type ImageLibraryKindKey,
  type ImageLibraryItem,
} from './imageLibrary'
import { OrderForm } from './OrderForm'
import { SceneImportDialog } from './SceneImportDialog'

export interface ImageLibraryPageProps {
  definition: ProductDefinition | null | undefined
  accessToken: string
}

const commands = {
  model: {
    list: () => ipc.listModelLibraryItems(),
    create: (input: JsonObject, token: string) => ipc.createModelLibraryItem(input, token),
    regenerate: (id: string, input: JsonObject, token: string) => ipc.regenerateModelLibraryItem(id, input, token),
    remove: (id: string) => ipc.deleteModelLibraryItem(id),
  },
  scene: {
    list: () => ipc.listSceneLibraryItems(),
    create: (input: JsonObject, token: string) => ipc.createSceneLibraryItem(input, token),
    regenerate: (id: string, input: JsonObject, token: string) => ipc.regenerateSceneLibraryItem(id, input, token),
    remove: (id: string) => ipc.deleteSceneLibraryItem(id),
  },
}

type Order = { item: ImageLibraryItem | null; values: FormValues; busy: boolean }

// The model library page, or its scene twin.
export function ImageLibraryPage({ kind: kindKey, definition, accessToken }: ImageLibraryPageProps & { kind: ImageLibraryKindKey }) {
  const { t } = useTranslation()
  const kind = imageLibraryKinds[kindKey]
  const key = (name: string) => `${kind.prefix}.${name}`
  const backend = commands[kindKey]
  const [items, setItems] = useState<ImageLibraryItem[]>([])
  const [loading, setLoading] = useState(true)
  const [loadError, setLoadError] = useState<string | null>(null)
  const [syncing, setSyncing] = useState(false)
  const [rules, setRules] = useState<ProductPointsRuleRow[]>([])
  const [order, setOrder] = useState<Order | null>(null)
  const [preview, setPreview] = useState<{ path: string; title: string } | null>(null)
  const [menu, setMenu] = useState<{ x: number; y: number; item: ImageLibraryItem } | null>(null)
  const [deleting, setDeleting] = useState<{ item: ImageLibraryItem; busy: boolean } | null>(null)
  const [importOpen, setImportOpen] = useState(false)
  const fields = useMemo(() => (definition ? orderFormFields(definition) : []), [definition])

  const load = async () => {
    setLoading(true)
    setLoadError(null)
    try {
      setItems((await backend.list()) as unknown as ImageLibraryItem[])
    } catch (error) {
      setLoadError(failureText(error, t(kind.loadFailedKey)))
    } finally {
      setLoading(false)
    }
  }
  // eslint-disable-next-line react-hooks/exhaustive-deps
  useEffect(() => void load(), [kindKey])

  useEffect(() => {
    if (!definition) return
    let alive = true
    ipc
      .listProducts()
      .then((catalog) => alive && setRules(catalog.pointsRules ?? []))
      .catch(() => undefined)
    return () => {
      alive = false
    }
  }, [definition])

  const generating = items.filter((item) => item.status === 'generating')
  // A new list starts a fresh loop, so a tick always follows the latest items.
  usePoll(generating.length > 0 ? items : null, { intervalMs: imageLibraryPollMs, immediate: false }, {
    read: async () => {
      setSyncing(true)
      try {
        await ipc.syncCloudTasks().catch(() => undefined)
        for (const item of generating) {
          const task = await ipc.getTask(item.lastTaskId ?? '').catch(() => null)
          if (task && finishedTaskStatuses.includes(task.status)) {
            await load()
            break
          }
        }
      } finally {
        setSyncing(false)
      }
    },
  })

  const openOrder = (item: ImageLibraryItem | null) => {
    if (!definition) return void toast.error(t(key('definitionMissing')))
    const defaults = initialFormValues({ ...definition, form: { ...definition.form, fields } })
    setOrder({ item, values: item ? regenerateValues(defaults, fields, item.formInput) : defaults, busy: false })
  }

  const submitOrder = async () => {
    if (!order) return
    if (!definition) return void toast.error(t(key('definitionMissing')))
    const token = accessToken.trim()
    if (!token) return void toast.error(t(key('loginRequiredToken')))
    const missing = fields.find((field) => field.required && isFieldValueEmpty(field, order.values[field.key]))
    if (missing) return void toast.error(t('task.form.fillRequired', { label: missing.label }))
    const input = orderFormInput(fields, order.values)
    setOrder({ ...order, busy: true })
    try {
      if (order.item) await backend.regenerate(order.item.id, input, token)
      else await backend.create(input, token)
      setOrder(null)
      void load()
      toast.success(t(key(order.item ? 'regenerateSuccess' : 'createSuccess')))
    } catch (error) {
      toast.error(failureText(error, t(key('submitFailed'))))
      setOrder((current) => current && { ...current, busy: false })
    }
  }

  const showInFolder = async (item: ImageLibraryItem) => {
    setMenu(null)
    const path = (item.imagePath ?? '').trim()
    if (!path) return void toast.error(t(key('filePathNotFound')))
    try {
      await ipc.revealPathInFileManager(path)
    } catch (revealError) {
      const folder = parentFolder(path)
      if (!folder) return toastFailure(revealError, t(key('openDirFailed')))
      try {
        await ipc.openDirectory(folder)
      } catch (error) {
        toastFailure(error, t(key('openDirFailed')))
      }
    }
  }

  const confirmDelete = async () => {
    if (!deleting) return
    setDeleting({ ...deleting, busy: true })
    try {
      await backend.remove(deleting.item.id)
      setDeleting(null)
      toast.success(t(kind.deletedKey))
      void load()
    } catch (error) {
      toast.error(failureText(error, t(key('deleteFailed'))))
      setDeleting((current) => current && { ...current, busy: false })
    }
  }

  const modelKey = typeof order?.values.model_key === 'string' ? order.values.model_key.trim() : ''
  const price = order ? pointsPerTask(rules, kind.productType, modelKey, priceInput(fields, order.values)) : 0

  const card = (item: ImageLibraryItem) => (
    <article
      key={item.id}
      className="library-card"
      data-item-id={item.id}
      data-status={item.status}
      onClick={() => item.imagePath && setPreview({ path: item.imagePath, title: item.name || t(key('previewTitle')) })}
      onContextMenu={(event) => {
        event.preventDefault()
        setMenu({ x: event.clientX, y: event.clientY, item })
      }}
    >
      {item.imagePath ? (
        <img className="library-card-image" src={toAssetUrlVersioned(item.imagePath, item.updatedAt ?? '')} alt={item.name} />
      ) : (
        <div className="library-cover" />
      )}
      <span className="library-card-name">{item.name}</span>
      {item.status === 'failed' && <span className="library-card-line library-card-line--error">{t(key('statusFailed'))}</span>}
      {item.status === 'generating' && <span className="library-card-line">{t(key('statusGenerating'))}</span>}
      {canRegenerate(item) && (
        <button
          type="button"
          className="button"
          onClick={(event) => {
            event.stopPropagation()
            openOrder(item)
          }}
        >
          {t(key('regenerate'))}
        </button>
      )}
    </article>
  )

  const body = () => {
    if (loading) return <p className="library-status">{t('common.loading')}</p>
    if (loadError) return <p className="library-status library-status--error">{loadError}</p>
    if (items.length === 0) return <p className="library-status">{t(key('empty'))}</p>
    return <div className="library-grid">{items.map(card)}</div>
  }

  return (
    <section className="library-page">
      <header className="library-header">
        <div className="library-heading">
          <div>
            <h1>{t(kind.titleKey)}</h1>
            {!loading && !loadError && <span className="library-status">{t(key('totalSummary'), { count: items.length })}</span>}
          </div>
          <div className="library-toolbar">
            {syncing && <span className="library-status">{t(key('syncing'))}</span>}
            {kindKey === 'scene' && (
              <button type="button" className="button" onClick={() => setImportOpen(true)}>
                {t('sceneLibrary.importScene')}
              </button>
            )}
            <button type="button" className="button button-primary" onClick={() => openOrder(null)}>
              {t(kind.addKey)}
            </button>
          </div>
        </div>
      </header>
      <div className="library-scroll">{body()}</div>
      {menu && (
        <ContextMenu x={menu.x} y={menu.y} onClose={() => setMenu(null)}>
          {(menu.item.imagePath ?? '').trim() !== '' && (
            <MenuItem label={t(key('openInDirectory'))} onSelect={() => void showInFolder(menu.item)} />
          )}
          {menu.item.status === 'generating' ? (
            <MenuItem
              label={t(key('generatingCannotDelete'))}
              onSelect={() => {
                setMenu(null)
                toast.info(t(key('generatingCannotDeleteToast')))
              }}
            />
          ) : (
            <MenuItem
              label={t(key('delete'))}
              onSelect={() => {
                setMenu(null)
                setDeleting({ item: menu.item, busy: false })
              }}
            />
          )}
        </ContextMenu>
      )}
      <DialogFrame
        open={order !== null}
        onOpenChange={(open) => !open && !order?.busy && setOrder(null)}
        title={
          <>
            {t(key(order?.item ? 'dialogRegenerateTitle' : 'dialogCreateTitle'))}
            {kindKey === 'model' && !order?.item && <span className="hint"> {t('modelLibrary.publicFigureHint')}</span>}
          </>
        }
        className="dialog-wide"
      >
        <form
          onSubmit={(event) => {
            event.preventDefault()
            void submitOrder()
          }}
        >
          {order && (
            <OrderForm
              fields={fields}
              rightColumn={kind.rightColumn}
              values={order.values}
              onChange={(field, value) =>
                setOrder((current) => current && { ...current, values: updateDependentSelects(fields, current.values, field, value) })
              }
            />
          )}
          <BusyDialogActions busy={order?.busy === true} onCancel={() => setOrder(null)}>
            <button type="submit" className="button button-primary" disabled={order?.busy}>
              {order?.busy ? (
                t(key('statusGenerating'))
              ) : (
                <>
                  {t(key('confirmGenerate'))} <Zap size={14} aria-hidden /> {price}
                </>
              )}
            </button>
          </BusyDialogActions>
        </form>
      </DialogFrame>
      <BusyConfirmDialog
        open={deleting !== null}
        busy={deleting?.busy === true}
        title={t(key('confirmDeleteTitle'))}
        description={t(key('confirmDeleteDesc'), { name: deleting?.item.name ?? '' })}
        onClose={() => setDeleting(null)}
      >
        <button type="button" className="button button-danger" disabled={deleting?.busy} onClick={() => void confirmDelete()}>
          {deleting?.busy ? t(key('deleting')) : t(key('confirmDelete'))}
        </button>
      </BusyConfirmDialog>
      <DialogFrame
        open={preview !== null}
        onOpenChange={(open) => !open && setPreview(null)}
        title={preview?.title ?? ''}
        closeLabel={t('common.cancel')}
      >
        {preview && (
          <div className="library-preview">
            <img src={toAssetUrlFresh(preview.path)} alt={preview.title} />
          </div>
        )}
      </DialogFrame>
      {kindKey === 'scene' && (
        <SceneImportDialog
          open={importOpen}
          onOpenChange={setImportOpen}
          onImported={() => {
            setImportOpen(false)
            void load()
          }}
        />
      )}
    </section>
  )
}

export const ModelLibraryPage = (props: ImageLibraryPageProps) => <ImageLibraryPage kind="model" {...props} />
export const SceneLibraryPage = (props: ImageLibraryPageProps) => <ImageLibraryPage kind="scene" {...props} />
