// The product workspace canvas: the scene and the tools, menus and overlays
// over it, in the one active tool the page holds.
import { forwardRef, useCallback, useEffect, useImperativeHandle, useMemo, useRef, useState, type ReactNode } from 'react'
import { useTranslation } from 'react-i18next'
import { featureProductTypes } from '../../shared/features/vocabulary'
import { toAssetUrl } from '../../shared/ipc'
import type { CanvasFrame, TasksCreated } from '../../shared/tasks/tasksCreated'
import { useCanvasDelete } from './CanvasDeleteDialog'
import { CanvasItemMenu, useItemMenu, type PathCallback } from './CanvasItemMenu'
import { CanvasPlaceholders } from './CanvasPlaceholders'
import { CanvasVideos, frameStyle } from './CanvasVideos'
import type { DialogId, DialogTarget } from './dialogs/registry'
import type { DisplayUrlDeps } from './displayUrl'
import type { ImportResult } from './dropPaths'
import type { ActiveTool } from './gestures'
import { SelectionMasks, SelectionOverlay } from './SelectionOverlay'
import { CanvasImageTools, type ImageToolsProps } from './tools/CanvasImageTools'
import { useCropTool } from './tools/CropOverlay'
import { useImageMerge } from './tools/ImageMergeDialog'
import { useVideoSplit } from './tools/splitVideo'
import { useBrushMode } from './tools/useBrushMode'
import { useCanvasTextTools } from './tools/useCanvasTextTools'
import { useCanvasDrops, useCanvasImport } from './useCanvasDrops'
import { useCanvasOpening } from './useCanvasOpening'
import { usePlaceholderTasks } from './usePlaceholderTasks'
import { useWorkspaceCanvas } from './useWorkspaceCanvas'
import type { WorkspaceProduct } from './workspaceProduct'
import './workspace.css'

const canvasBackground = '#0f1115'

export interface GeneratingItem {
  childTaskId: string
  typeLabel: string
  parentTaskId: string
}

export interface WorkspaceCanvasHandle {
  importAsset(path: string): Promise<ImportResult>
  zoomIn(): void
  zoomOut(): void
  resetView(): void
  requestDeleteSelected(): void
  addGeneratingPlaceholder(entry: { typeLabel: string; parentTaskId: string; childTaskId: string; frame?: CanvasFrame | null }): void
  replaceGeneratingItem(childTaskId: string, outputPath: string): Promise<void>
  markGeneratingFailed(childTaskId: string): void
  getPlaceholderFrameForGenerating(): CanvasFrame | null
  getGeneratingItems(): GeneratingItem[]
  hasGeneratingTask(childTaskId: string): boolean
  togglePanMode(): boolean
  toggleBrushMode(): boolean
}

export interface WorkspaceCanvasProps extends ImageToolsProps {
  product: WorkspaceProduct
  snapshotJson: string | null
  onSnapshotChange: (text: string) => void
  // The page holds the active tool; the canvas asks for every change.
  activeTool: ActiveTool
  onActiveToolChange: (tool: ActiveTool) => void
  onTasksCreated?: (created: TasksCreated) => void
  onGeneratingTaskRetried?: (entry: { childTaskId: string; typeLabel: string }) => void
  onRequestSetBaseImage?: (path: string) => Promise<void>
  onRequestMergeImages?: (paths: string[]) => void
  onRequestSplitVideo?: PathCallback
  // Opens a feature dialog from the item menu; its entries show once it is set.
  onOpenDialog?: (id: DialogId, target: DialogTarget) => void
  splittingVideo?: boolean
  // Tools drawn over a selected item by later layers.
  children?: ReactNode
}

const isEditable = (target: EventTarget | null) => {
  const element = target as HTMLElement | null
  return Boolean(element && (element.isContentEditable || ['INPUT', 'TEXTAREA', 'SELECT'].includes(element.tagName)))
}

export const WorkspaceCanvas = forwardRef<WorkspaceCanvasHandle, WorkspaceCanvasProps>(function WorkspaceCanvas(props, ref) {
  const { t } = useTranslation()
  const latest = useRef(props)
  latest.current = props
  const [playing, setPlaying] = useState<string | null>(null)
  const containerRef = useRef<HTMLDivElement | null>(null)
  const container = useCallback(() => containerRef.current, [])
  const { activeTool } = props
  const setTool = useCallback((tool: ActiveTool) => {
    if (tool !== latest.current.activeTool) latest.current.onActiveToolChange(tool)
  }, [])

  const urlDeps = useMemo<DisplayUrlDeps>(
    () => ({
      assetUrl: (path) => toAssetUrl(path),
      now: Date.now,
      generatingTexts: { fallbackLabel: t('productWorkspace.generating'), status: t('productWorkspace.shared.generating') },
      failedTexts: {
        fallbackLabel: t('productWorkspace.canvas.generationFailedStatus'),
        status: t('productWorkspace.canvas.generationFailedStatus'),
      },
    }),
    [t],
  )

  const { hostRef, overlaysRef, published, scene } = useWorkspaceCanvas({
    background: canvasBackground,
    activeTool,
    urlDeps,
    onEmit: (text) => latest.current.onSnapshotChange(text),
    onPlay: (path) => {
      closeMenu()
      setPlaying(path)
    },
  })
  const { menu, setMenu, openFor: openMenuFor, close: closeMenu } = useItemMenu(scene, container, () => setPlaying(null))

  useCanvasOpening(scene, props.product, props.snapshotJson, container)
  const { importAsset, importPaths } = useCanvasImport(scene, urlDeps)
  const dropActive = useCanvasDrops(container, importPaths)

  const textTools = useCanvasTextTools({
    scene,
    published,
    product: props.product,
    session: props.session,
    freeEditDefinition: props.definitionOf?.(featureProductTypes.imageFreeEdit),
    textEditDefinition: props.definitionOf?.(featureProductTypes.imageTextEdit),
    pointsRules: props.pointsRules ?? [],
    onTasksCreated: (created) => latest.current.onTasksCreated?.(created),
    canvasElement: container,
  })
  const crop = useCropTool({
    scene,
    published,
    product: props.product,
    active: activeTool === 'crop',
    onActiveChange: (on) => {
      if (on) setTool('crop')
      else if (latest.current.activeTool === 'crop') setTool('select')
    },
  })
  const brush = useBrushMode({ published, refusal: t('productWorkspace.tools.selectImageForBrush'), tool: activeTool, onToolChange: setTool })
  const merge = useImageMerge({ scene, product: props.product })
  const splitter = useVideoSplit({ productDir: props.product.productDirPath, importAsset })
  const placeholders = usePlaceholderTasks({
    scene,
    urlDeps,
    onRetried: (entry) => latest.current.onGeneratingTaskRetried?.(entry),
    onRegenerated: closeMenu,
  })
  const deletion = useCanvasDelete({
    scene,
    productDir: props.product.productDirPath,
    onRemoved: (paths) => setPlaying((current) => (current && paths.has(current) ? null : current)),
  })

  const togglePanMode = useCallback(() => {
    const next = latest.current.activeTool !== 'pan'
    setTool(next ? 'pan' : 'select')
    return next
  }, [setTool])

  useImperativeHandle(
    ref,
    () => ({
      importAsset,
      zoomIn: scene.zoomIn,
      zoomOut: scene.zoomOut,
      resetView: scene.resetView,
      requestDeleteSelected: deletion.request,
      addGeneratingPlaceholder: scene.addGeneratingPlaceholder,
      replaceGeneratingItem: placeholders.replaceGeneratingItem,
      markGeneratingFailed: placeholders.markGeneratingFailed,
      getPlaceholderFrameForGenerating: scene.getPlaceholderFrameForGenerating,
      getGeneratingItems: scene.getGeneratingItems,
      hasGeneratingTask: scene.hasGeneratingTask,
      togglePanMode,
      toggleBrushMode: brush.toggleBrushMode,
    }),
    [importAsset, deletion.request, placeholders.replaceGeneratingItem, placeholders.markGeneratingFailed, scene, togglePanMode, brush.toggleBrushMode],
  )

  // Delete and Backspace outside text fields delete the selection; Escape
  // leaves pan mode; select-all selects no page text, which would turn the
  // next drag on the canvas into a drag of that text.
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape') {
        if (latest.current.activeTool === 'pan') setTool('select')
        return
      }
      if (isEditable(event.target)) return
      if ((event.ctrlKey || event.metaKey) && event.key.toLowerCase() === 'a') {
        event.preventDefault()
        return
      }
      if (event.key !== 'Delete' && event.key !== 'Backspace') return
      if (scene.getSelectedItems().length === 0) return
      event.preventDefault()
      deletion.request()
    }
    window.addEventListener('keydown', onKey)
    return () => window.removeEventListener('keydown', onKey)
  }, [deletion, scene, setTool])

  const canvasPoint = (event: React.PointerEvent) => {
    const bounds = containerRef.current?.getBoundingClientRect()
    return { x: event.clientX - (bounds?.left ?? 0), y: event.clientY - (bounds?.top ?? 0) }
  }

  const p = latest.current
  const menuActions = {
    onOpenDialog: p.onOpenDialog,
    onSplitVideo: p.onRequestSplitVideo ?? splitter.split,
    splittingVideo: p.onRequestSplitVideo ? p.splittingVideo : splitter.splitting,
    onMergeImages: p.onRequestMergeImages ?? merge.open,
    onSetBaseImage: p.onRequestSetBaseImage,
    onRegenerate: (item: Parameters<typeof placeholders.regenerate>[0]) => void placeholders.regenerate(item),
    regenerating: placeholders.regenerating,
    onDelete: deletion.request,
  }

  return (
    <div
      ref={containerRef}
      className={`workspace-canvas${dropActive ? ' workspace-canvas-drop' : ''}${activeTool === 'pan' ? ' workspace-canvas-pan' : ''}`}
      data-testid="workspace-canvas"
      onContextMenu={(event) => {
        event.preventDefault()
        openMenuFor(scene.itemAtClientPoint(event.clientX, event.clientY), event.clientX, event.clientY)
      }}
      onDragStart={(event) => {
        // No text or picture of the canvas itself is dragged out of it.
        if (containerRef.current?.contains(event.target as Node)) event.preventDefault()
      }}
    >
      <div ref={hostRef} className="workspace-canvas-host" />
      <div ref={overlaysRef} className="workspace-overlays">
        <SelectionMasks published={published} />
        <CanvasPlaceholders frames={published.generatingFrames} />
        <CanvasVideos
          videos={published.videoFrames}
          playing={playing}
          onPlay={(path) => {
            closeMenu()
            setPlaying(path)
          }}
          onClose={() => setPlaying(null)}
          onMenu={(path, x, y) => openMenuFor(scene.findItemByPath(path), x, y)}
        />
        <SelectionOverlay published={published} handles={activeTool !== 'crop'} onResize={scene.beginCornerResize} canvasPoint={canvasPoint}>
          {crop.overlay}
          {props.children}
        </SelectionOverlay>
        <CanvasImageTools
          scene={scene}
          published={published}
          brush={brush}
          product={props.product}
          tools={props}
          onTasksCreated={props.onTasksCreated}
          onTextEdit={textTools.openTextEdit}
          onFreeEdit={textTools.openFreeEdit}
          onCrop={() => {
            textTools.close()
            crop.enter()
          }}
          textEditBusy={textTools.textEditBusy}
          toolBarHidden={activeTool === 'crop'}
        />
        {published.selectionRect && <div className="workspace-band" style={frameStyle(published.selectionRect)} />}
        {dropActive && <div className="workspace-drop-hint">{t('productWorkspace.canvas.dropHint')}</div>}
      </div>
      {textTools.panels}
      {menu && <CanvasItemMenu menu={menu} setMenu={setMenu} scene={scene} container={container} actions={menuActions} />}
      {deletion.dialog}
      {merge.dialog}
    </div>
  )
})
