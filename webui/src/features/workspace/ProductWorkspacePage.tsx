// One library product's workspace: loads the product and its saved canvas,
// stores every document the canvas emits, turns created tasks into
// placeholders and replaces them as the watcher reports their ends.
import { useCallback, useEffect, useMemo, useRef, useState } from 'react'
import { useTranslation } from 'react-i18next'
import { useLocation, useNavigate, useParams } from 'react-router-dom'
import { toast } from 'sonner'
import { ipc } from '../../shared/ipc'
import { listGeneratingItemsFromSnapshot } from '../../shared/snapshot/workspaceSnapshot'
import type { TasksCreated } from '../../shared/tasks/tasksCreated'
import type { AuthSession } from '../auth/session'
import { createSaveChain } from './saveChain'
import { useTaskCompletionWatcher, type TaskCompletion, type WatchItem } from './taskCompletionWatcher'
import { WorkspaceCanvas, type WorkspaceCanvasHandle } from './WorkspaceCanvas'
import { toWorkspaceProduct, type WorkspaceProduct } from './workspaceProduct'
import { BrushToggleBar } from './tools/BrushToggleBar'
import { useWorkspaceCatalog } from './tools/useWorkspaceCatalog'
import { ProductSceneDialog } from './dialogs/ProductSceneDialog'
import { productSceneType } from './dialogs/productScene'
import { useProductSceneDialogOwner } from './dialogs/useProductSceneDialog'
import { SellingPointConversionDialog } from './dialogs/SellingPointConversionDialog'
import { sellingPointType } from './dialogs/sellingPoint'
import { useSellingPointConversionDialogOwner } from './dialogs/useSellingPointConversionDialog'
import { MarketingAdDialog, MarketingContentDialog } from './dialogs/MarketingDialog'
import { marketingType } from './dialogs/marketing'
import { useMarketingDialogOwner } from './dialogs/useMarketingDialog'
import { DetailImageDialog } from './dialogs/DetailImageDialog'
import { detailImageType } from './dialogs/detailImage'
import { useDetailImageDialogOwner } from './dialogs/useDetailImageDialog'
import { ProductHeader } from './page/ProductHeader'
import { usePointsRefresh } from './page/pointsRefresh'
import { restoredFlowTasks } from './page/restoreFlowTasks'
import { ModelDisplayDialog } from './dialogs/ModelDisplayDialog'
import { modelDisplayType } from './dialogs/modelDisplay'
import { useModelDisplayDialogOwner } from './dialogs/useModelDisplayDialog'
import { ProductSetDialog } from './dialogs/ProductSetDialog'
import { productSetType } from './dialogs/productSet'
import { useProductSetDialogOwner } from './dialogs/useProductSetDialog'
import { AmazonAPlusDialog } from './dialogs/AmazonAPlusDialog'
import { amazonAPlusType } from './dialogs/amazonAPlus'
import { useAmazonAPlusDialogOwner } from './dialogs/useAmazonAPlusDialog'
import './workspace.css'

const restoreDelayMs = 500

export interface ProductWorkspacePageProps {
  session: AuthSession
  onSessionPatch: (patch: Partial<AuthSession>) => void
}

interface ReturnToState {
  returnTo?: { pathname?: unknown; search?: unknown; hash?: unknown; state?: unknown }
}

const textOf = (value: unknown) => (typeof value === 'string' ? value : '')

// Back to where the workspace was opened from, else one step back, else the
// product library.
export function useWorkspaceBack(): () => void {
  const navigate = useNavigate()
  const location = useLocation()
  return useCallback(() => {
    const returnTo = (location.state as ReturnToState | null)?.returnTo
    const pathname = textOf(returnTo?.pathname)
    if (pathname) {
      navigate(`${pathname}${textOf(returnTo?.search)}${textOf(returnTo?.hash)}`, { state: returnTo?.state })
    } else if (window.history.length > 1) {
      navigate(-1)
    } else {
      navigate('/', { state: { activeView: 'product_library' } })
    }
  }, [location.state, navigate])
}

export function ProductWorkspacePage(props: ProductWorkspacePageProps) {
  const { t } = useTranslation()
  const { productId = '' } = useParams()
  const goBack = useWorkspaceBack()
  const canvas = useRef<WorkspaceCanvasHandle | null>(null)
  const [product, setProduct] = useState<WorkspaceProduct | null>(null)
  const [loading, setLoading] = useState(true)
  const [snapshotJson, setSnapshotJson] = useState<string | null>(null)
  const [watchList, setWatchList] = useState<WatchItem[]>([])
  const [restored, setRestored] = useState(false)
  const catalog = useWorkspaceCatalog()
  const refreshPoints = usePointsRefresh(props.session.accessToken, props.onSessionPatch)
  const [brushOn, setBrushOn] = useState(false)
  const sceneDefinition = catalog.definitionOf(productSceneType)
  const sceneDialog = useProductSceneDialogOwner(sceneDefinition ? undefined : catalog.reload)
  const sellingPointDefinition = catalog.definitionOf(sellingPointType)
  const sellingPointDialog = useSellingPointConversionDialogOwner(sellingPointDefinition ? undefined : catalog.reload)
  // The marketing dialogs open from the workspace toolbar through their `openFor`.
  const marketingDefinition = catalog.definitionOf(marketingType)
  const marketingContentDialog = useMarketingDialogOwner(marketingDefinition ? undefined : catalog.reload)
  const marketingAdDialog = useMarketingDialogOwner(marketingDefinition ? undefined : catalog.reload)
  const detailDefinition = catalog.definitionOf(detailImageType)
  const detailDialog = useDetailImageDialogOwner(detailDefinition ? undefined : catalog.reload)
  const modelDisplayDefinition = catalog.definitionOf(modelDisplayType)
  const modelDisplayDialog = useModelDisplayDialogOwner(modelDisplayDefinition ? undefined : catalog.reload)
  const setDefinition = catalog.definitionOf(productSetType)
  const setDialog = useProductSetDialogOwner(setDefinition ? undefined : catalog.reload)
  const aPlusDefinition = catalog.definitionOf(amazonAPlusType)
  const aPlusDialog = useAmazonAPlusDialogOwner(aPlusDefinition ? undefined : catalog.reload)
  const snapshotRef = useRef<string | null>(null)
  snapshotRef.current = snapshotJson
  // The texts this page stored before the restore's second read, so that its
  // own saves are not taken for changes made elsewhere; dropped after it.
  const ownTexts = useRef<Set<string> | null>(new Set())

  // Each product saves through its own chain: one save at a time, the newest
  // waiting text only.
  const saver = useMemo(
    () => createSaveChain((text) => ipc.saveProductWorkspaceSnapshot(productId, text)),
    [productId],
  )

  useEffect(() => {
    let current = true
    setRestored(false)
    setWatchList([])
    setLoading(true)
    setProduct(null)
    ownTexts.current = new Set()
    const load = async () => {
      let found: WorkspaceProduct | null
      try {
        found = toWorkspaceProduct(await ipc.getLibraryProduct(productId))
      } catch {
        if (!current) return
        toast.error(t('productWorkspace.loadFailed'))
        setLoading(false)
        return
      }
      if (!current) return
      if (!found) {
        setLoading(false)
        return
      }
      let text: string | null = null
      try {
        text = await ipc.getProductWorkspaceSnapshot(productId)
      } catch {
        text = null
      }
      if (!current) return
      setSnapshotJson(text)
      setProduct(found)
      setLoading(false)
    }
    void load()
    return () => {
      current = false
    }
  }, [productId, t])

  const appendWatch = useCallback((items: readonly WatchItem[]) => {
    setWatchList((list) => {
      const next = [...list]
      for (const item of items) if (!next.some((entry) => entry.childTaskId === item.childTaskId)) next.push(item)
      return next
    })
  }, [])

  const handleTasksCreated = useCallback(
    (created: TasksCreated) => {
      for (const child of created.children) {
        canvas.current?.addGeneratingPlaceholder({
          typeLabel: child.typeLabel,
          parentTaskId: created.rootTaskId,
          childTaskId: child.taskId,
          frame: created.placeholderFrame ?? null,
        })
      }
      appendWatch(created.children.map((child) => ({ childTaskId: child.taskId, typeLabel: child.typeLabel })))
      refreshPoints()
    },
    [appendWatch, refreshPoints],
  )

  // Placeholders of an earlier visit are watched again once the scene is up.
  useEffect(() => {
    if (loading || !product || restored) return
    let current = true
    const timer = setTimeout(async () => {
      const found = new Map<string, WatchItem>()
      for (const item of canvas.current?.getGeneratingItems() ?? []) {
        found.set(item.childTaskId, { childTaskId: item.childTaskId, typeLabel: item.typeLabel })
      }
      for (const item of listGeneratingItemsFromSnapshot(snapshotRef.current, t('productWorkspace.generating'))) {
        if (!found.has(item.childTaskId)) found.set(item.childTaskId, item)
      }
      // Video-flow tasks made while the page was closed get their placeholder.
      try {
        await ipc.syncCloudTasks()
        const tasks = await ipc.listTasks()
        if (!current) return
        for (const item of restoredFlowTasks(tasks, product.productDirPath, t)) {
          if (found.has(item.childTaskId)) continue
          if (!canvas.current?.hasGeneratingTask(item.childTaskId)) {
            canvas.current?.addGeneratingPlaceholder({ ...item, parentTaskId: item.childTaskId, frame: null })
          }
          found.set(item.childTaskId, item)
        }
      } catch {
        // The next opening tries again.
      }
      if (!current) return
      if (found.size > 0) setWatchList([...found.values()])
      setRestored(true)
      saver
        .idle()
        .then(() => ipc.getProductWorkspaceSnapshot(product.id))
        .then((text) => {
          const ours = ownTexts.current?.has(text ?? '') ?? false
          ownTexts.current = null
          if (current && text && text.trim() !== '' && !ours && text !== snapshotRef.current) setSnapshotJson(text)
        })
        .catch(() => undefined)
    }, restoreDelayMs)
    return () => {
      current = false
      clearTimeout(timer)
    }
  }, [loading, product, restored, saver, t])

  const onTaskCompleted = useCallback((completion: TaskCompletion) => {
    if (completion.status === 'success' && completion.outputPath) {
      void canvas.current?.replaceGeneratingItem(completion.childTaskId, completion.outputPath)
    } else {
      canvas.current?.markGeneratingFailed(completion.childTaskId)
    }
    setWatchList((list) => list.filter((item) => item.childTaskId !== completion.childTaskId))
    refreshPoints()
  }, [refreshPoints])

  const setBaseImage = useCallback(
    async (path: string) => {
      const changed = await ipc.setLibraryProductBaseImage(productId, path)
      const next = toWorkspaceProduct(changed.product)
      if (next) setProduct(next)
      if (typeof changed.snapshotJson === 'string') setSnapshotJson(changed.snapshotJson)
      toast.success(t('productWorkspace.baseImageSet'))
    },
    [productId, t],
  )

  const watcherCallbacks = useMemo(() => ({ onTaskCompleted, onAllDone: () => setWatchList([]) }), [onTaskCompleted])
  useTaskCompletionWatcher(watchList, watcherCallbacks)

  if (loading) {
    return (
      <div className="workspace-page workspace-page-status">
        <span className="spinner" aria-hidden />
        <p>{t('productWorkspace.loadingProduct')}</p>
      </div>
    )
  }
  if (!product) {
    return (
      <div className="workspace-page workspace-page-status">
        <p>{t('productWorkspace.productNotFound')}</p>
        <button type="button" className="link-button" onClick={goBack}>
          {t('productWorkspace.backToHome')}
        </button>
      </div>
    )
  }
  const marketingProps = { product, session: props.session, marketingAdDefinition: marketingDefinition, pointsRules: catalog.pointsRules }
  return (
    <div className="workspace-page">
      <ProductHeader
        product={product}
        onBack={goBack}
        onRename={async (name) => setProduct(toWorkspaceProduct(await ipc.renameLibraryProduct(product.id, name)) ?? product)}
        onSaveSellingPoints={async (joined) =>
          setProduct(toWorkspaceProduct(await ipc.updateLibraryProductSellingPoints(product.id, joined)) ?? product)
        }
      />
      <WorkspaceCanvas
        ref={canvas}
        product={product}
        snapshotJson={snapshotJson}
        onSnapshotChange={(text) => {
          ownTexts.current?.add(text)
          saver.push(text)
        }}
        onTasksCreated={handleTasksCreated}
        onGeneratingTaskRetried={(entry) => {
          appendWatch([entry])
          refreshPoints()
        }}
        onRequestSetBaseImage={setBaseImage}
        {...catalog.canvasDefinitions}
        pointsRules={catalog.pointsRules}
        session={props.session}
        onBrushModeChange={setBrushOn}
        onRequestGenerateSceneImage={sceneDialog.openFor}
        onRequestGenerateSellingPointConversionImage={sellingPointDialog.openFor}
        onRequestGenerateDetailImage={detailDialog.openFor}
        onRequestGenerateModelDisplayImage={modelDisplayDialog.openFor}
        onRequestGenerateMainImage={setDialog.openFor}
        onRequestGenerateAmazonAPlusImage={aPlusDialog.openFor}
      />
      <BrushToggleBar active={brushOn} onToggle={() => setBrushOn(canvas.current?.toggleBrushMode() ?? false)} />
      <ProductSceneDialog
        {...sceneDialog.props}
        product={product}
        session={props.session}
        productSceneDefinition={sceneDefinition}
        pointsRules={catalog.pointsRules}
        onTasksCreated={(created) => {
          handleTasksCreated(created)
          sceneDialog.close()
        }}
      />
      <SellingPointConversionDialog
        {...sellingPointDialog.props}
        product={product}
        session={props.session}
        sellingPointConversionDefinition={sellingPointDefinition}
        pointsRules={catalog.pointsRules}
        onTasksCreated={(created) => {
          handleTasksCreated(created)
          sellingPointDialog.close()
        }}
      />
      <MarketingContentDialog
        {...marketingContentDialog.props}
        {...marketingProps}
        onTasksCreated={(created) => {
          handleTasksCreated(created)
          marketingContentDialog.close()
        }}
      />
      <MarketingAdDialog
        {...marketingAdDialog.props}
        {...marketingProps}
        onTasksCreated={(created) => {
          handleTasksCreated(created)
          marketingAdDialog.close()
          }}
        />
      <DetailImageDialog
        {...detailDialog.props}
        product={product}
        session={props.session}
        productDetailImageDefinition={detailDefinition}
        pointsRules={catalog.pointsRules}
        onTasksCreated={(created) => {
          handleTasksCreated(created)
          detailDialog.close()
        }}
      />
      <ModelDisplayDialog
        {...modelDisplayDialog.props}
        product={product}
        session={props.session}
        productModelDisplayDefinition={modelDisplayDefinition}
        pointsRules={catalog.pointsRules}
        onTasksCreated={(created) => {
          handleTasksCreated(created)
          modelDisplayDialog.close()
        }}
      />
      <ProductSetDialog
        {...setDialog.props}
        product={product}
        session={props.session}
        productSetDefinition={setDefinition}
        pointsRules={catalog.pointsRules}
        onTasksCreated={(created) => {
          handleTasksCreated(created)
          setDialog.close()
        }}
      />
      <AmazonAPlusDialog
        {...aPlusDialog.props}
        product={product}
        session={props.session}
        amazonAPlusDefinition={aPlusDefinition}
        pointsRules={catalog.pointsRules}
        onTasksCreated={(created) => {
          handleTasksCreated(created)
          aPlusDialog.close()
        }}
      />
    </div>
  )
}
