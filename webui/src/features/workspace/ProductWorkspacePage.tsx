// One library product's workspace: loads the product and its saved canvas,
// stores every document the canvas emits, turns created tasks into
// placeholders and replaces them as the watcher reports their ends.
import { useCallback, useEffect, useMemo, useRef, useState } from 'react'
import { useTranslation } from 'react-i18next'
import { useParams } from 'react-router-dom'
import { toast } from 'sonner'
import { ipc } from '../../shared/ipc'
import { listGeneratingItemsFromSnapshot } from '../../shared/snapshot/workspaceSnapshot'
import type { TasksCreated } from '../../shared/tasks/tasksCreated'
import type { AuthSession } from '../auth/session'
import { createSaveChain } from './saveChain'
import { useTaskCompletionWatcher, type TaskCompletion, type WatchItem } from './taskCompletionWatcher'
import type { ActiveTool } from './gestures'
import { WorkspaceCanvas, type WorkspaceCanvasHandle } from './WorkspaceCanvas'
import { toWorkspaceProduct, type WorkspaceProduct } from './workspaceProduct'
import { useWorkspaceCatalog } from './tools/useWorkspaceCatalog'
import { useWorkspaceVideoFlows } from './flows/useWorkspaceVideoFlows'
import { DialogHost } from './dialogs/DialogHost'
import { useDialogOwners } from './dialogs/dialogOwners'
import { FlowPill } from './page/FlowPill'
import { followPrecisePipelines } from '../pipeline/pipelineFollower'
import { ProductHeader } from './page/ProductHeader'
import { useImportAssets } from './page/importAssets'
import { usePointsRefresh } from './page/pointsRefresh'
import { restoredFlowTasks } from './page/restoreFlowTasks'
import { WorkspaceToolbar } from './page/WorkspaceToolbar'
import { useWorkspaceBack } from './page/workspaceBack'
import './workspace.css'

const restoreDelayMs = 500

export interface ProductWorkspacePageProps {
  session: AuthSession
  onSessionPatch: (patch: Partial<AuthSession>) => void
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
  const [activeTool, setActiveTool] = useState<ActiveTool>('select')
  const dialogs = useDialogOwners(catalog)
  const importAssets = useImportAssets(canvas)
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

  const flows = useWorkspaceVideoFlows({
    product,
    session: props.session,
    onTasksCreated: handleTasksCreated,
    getPlaceholderFrame: () => canvas.current?.getPlaceholderFrameForGenerating() ?? null,
    onPreciseStarted: () => dialogs.close('preciseReplace'),
    onViralStarted: () => dialogs.close('viralReplica'),
  })

  // Pre-analysis tasks of this product's folder left running by an earlier
  // visit get their precise task once they end: once per product shown.
  const [followerBusy, setFollowerBusy] = useState(false)
  const followed = useRef('')
  const token = (props.session.accessToken ?? '').trim()
  useEffect(() => {
    if (loading || !product || !product.productDirPath.trim() || !token || flows.preciseBusy) return
    if (followed.current === product.id) return
    followed.current = product.id
    void followPrecisePipelines({
      accessToken: token,
      productDir: product.productDirPath,
      onBusyChange: setFollowerBusy,
      onCreated: ({ preciseTaskId }) => {
        handleTasksCreated({
          rootTaskId: preciseTaskId,
          children: [{ taskId: preciseTaskId, typeLabel: t('productWorkspace.features.videoProductPreciseReplace') }],
          placeholderFrame: canvas.current?.getPlaceholderFrameForGenerating() ?? null,
        })
        toast.success(t('productWorkspace.videoFlows.preciseStarted'))
      },
    }).catch(() => undefined)
  }, [loading, product, token, flows.preciseBusy, handleTasksCreated, t])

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
  return (
    <div className="workspace-page">
      <ProductHeader
        product={product}
        onBack={goBack}
        onRename={async (name) => setProduct(toWorkspaceProduct(await ipc.renameLibraryProduct(product.id, name)) ?? product)}
        onSaveSellingPoints={async (joined) =>
          setProduct(toWorkspaceProduct(await ipc.updateLibraryProductSellingPoints(product.id, joined)) ?? product)
        }
        onFindInspiration={() => dialogs.open('inspiration')}
      />
      <WorkspaceCanvas
        ref={canvas}
        product={product}
        snapshotJson={snapshotJson}
        onSnapshotChange={(text) => {
          ownTexts.current?.add(text)
          saver.push(text)
        }}
        onTasksCreated={(created) => {
          handleTasksCreated(created)
          dialogs.closeAll()
        }}
        onGeneratingTaskRetried={(entry) => {
          appendWatch([entry])
          refreshPoints()
        }}
        onRequestSetBaseImage={setBaseImage}
        definitionOf={catalog.definitionOf}
        pointsRules={catalog.pointsRules}
        session={props.session}
        activeTool={activeTool}
        onActiveToolChange={setActiveTool}
        onOpenDialog={dialogs.open}
      />
      <FlowPill
        analyzing={(flows.preciseBusy || followerBusy) && !dialogs.isOpen('preciseReplace')}
        storyboarding={flows.viralBusy && !dialogs.isOpen('viralReplica')}
      />
      <WorkspaceToolbar
        onImport={() => void importAssets()}
        onZoomIn={() => canvas.current?.zoomIn()}
        onZoomOut={() => canvas.current?.zoomOut()}
        onResetView={() => canvas.current?.resetView()}
        onDelete={() => canvas.current?.requestDeleteSelected()}
        brushActive={activeTool === 'brush'}
        onToggleBrush={() => canvas.current?.toggleBrushMode()}
        panActive={activeTool === 'pan'}
        onTogglePan={() => canvas.current?.togglePanMode()}
        pointsBalance={props.session.pointsBalance}
        onOpenDialog={dialogs.open}
      />
      <DialogHost
        owners={dialogs}
        catalog={catalog}
        product={product}
        session={props.session}
        onTasksCreated={handleTasksCreated}
        getPlaceholderFrame={() => canvas.current?.getPlaceholderFrameForGenerating() ?? null}
        flows={flows}
      />
    </div>
  )
}
