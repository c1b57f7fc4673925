// The product workspace canvas: the scene, its pointer, wheel and keyboard
// handling, the overlays drawn over it, the item menu, file drops and deletion.
import { forwardRef, useCallback, useEffect, useImperativeHandle, useMemo, useRef, useState, type ReactNode } from 'react'
import { useTranslation } from 'react-i18next'
import { toast } from 'sonner'
import { ipc, toAssetUrl } from '../../shared/ipc'
import { subscribeWindowDrops } from '../../shared/shell/windowDrops'
import type { CanvasFrame, TasksCreated } from '../../shared/tasks/tasksCreated'
import { toAssetUrlFresh, toAssetUrlVersioned } from '../../shared/tasks/taskRecords'
import type { DisplayUrlDeps } from './displayUrl'
import { itemDisplayUrl } from './displayUrl'
import { importList, pathsFromDataTransfer, summarizeImports, type ImportResult } from './dropPaths'
import type { Corner, Rect } from './geometry'
import { useCanvasDelete } from './CanvasDeleteDialog'
import { CanvasMenuBox, CanvasSubmenu } from './CanvasMenu'
import { CanvasPlaceholders } from './CanvasPlaceholders'
import { buildVideoCover } from './mediaProbes'
import { failedPlaceholderImage, generatingPlaceholderImage } from './pictures'
import { fileNameOf, mediaTypeOf, parseSceneDocumentText } from './sceneDocument'
import { isPlaceholderNode, useWorkspaceCanvas, type AssetNode } from './useWorkspaceCanvas'
import { useCropTool } from './tools/CropOverlay'
import { useImageMerge } from './tools/ImageMergeDialog'
import { useVideoSplit } from './tools/splitVideo'
import type { WorkspaceProduct } from './workspaceProduct'
import { useCanvasTextTools } from './tools/useCanvasTextTools'
import { CanvasImageTools, type ImageToolsProps } from './tools/CanvasImageTools'
import { useBrushMode } from './tools/useBrushMode'
import './workspace.css'

const imageExtensions = ['png', 'jpg', 'jpeg', 'webp', 'bmp', 'gif', 'avif']
const videoExtensions = ['mp4', 'mov', 'webm', 'm4v']
const canvasBackground = '#0f1115'
const baseImageFitDelayMs = 300
const baseImageLoadedDelayMs = 350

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

type PathCallback = (path: string) => void

export interface WorkspaceCanvasProps extends ImageToolsProps {
  product: WorkspaceProduct
  snapshotJson: string | null
  onSnapshotChange: (text: string) => void
  onTasksCreated?: (created: TasksCreated) => void
  onGeneratingTaskRetried?: (entry: { childTaskId: string; typeLabel: string }) => void
  onPanModeChange?: (on: boolean) => void
  onRequestSetBaseImage?: (path: string) => Promise<void>
  onRequestMergeImages?: (paths: string[]) => void
  onRequestSplitVideo?: PathCallback
  onRequestGenerateMainImage?: PathCallback
  onRequestGenerateSellingPointConversionImage?: PathCallback
  onRequestGenerateDetailImage?: PathCallback
  onRequestGenerateAmazonAPlusImage?: PathCallback
  onRequestGenerateModelDisplayImage?: PathCallback
  onRequestGenerateSceneImage?: PathCallback
  onRequestGenerateMainProductVideo?: PathCallback
  onRequestSpokenCommerceVideo?: PathCallback
  onRequestViralVideoReplica?: PathCallback
  onRequestVideoProductReplaceFromImage?: PathCallback
  onRequestVideoProductPreciseReplaceFromImage?: PathCallback
  onRequestViralVideoReplicaFromVideo?: PathCallback
  onRequestVideoProductReplaceFromVideo?: PathCallback
  onRequestVideoProductPreciseReplaceFromVideo?: PathCallback
  splittingVideo?: boolean
  // Tools drawn over a selected item by later layers.
  children?: ReactNode
}

const errorText = (error: unknown): string => {
  const text = error instanceof Error ? error.message : typeof error === 'string' ? error : ''
  return text.trim()
}

const extensionOf = (path: string) => {
  const name = fileNameOf(path)
  const dot = name.lastIndexOf('.')
  return dot < 0 ? '' : name.slice(dot + 1).toLowerCase()
}

const isHttp = (path: string) => /^https?:\/\//i.test(path)

const frameStyle = (frame: Rect) => ({ left: frame.x, top: frame.y, width: frame.width, height: frame.height })

interface MenuState {
  x: number
  y: number
  assetPath: string
  submenu: 'images' | 'videos' | null
}

export const WorkspaceCanvas = forwardRef<WorkspaceCanvasHandle, WorkspaceCanvasProps>(function WorkspaceCanvas(props, ref) {
  const { t } = useTranslation()
  const latest = useRef(props)
  latest.current = props
  const [panMode, setPanMode] = useState(false)
  const [menu, setMenu] = useState<MenuState | null>(null)
  const [playing, setPlaying] = useState<string | null>(null)
  const [dropActive, setDropActive] = useState(false)
  const [regenerating, setRegenerating] = useState(false)
  const containerRef = useRef<HTMLDivElement | null>(null)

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

  const { hostRef, published, scene } = useWorkspaceCanvas({
    background: canvasBackground,
    panMode,
    urlDeps,
    onEmit: (text) => latest.current.onSnapshotChange(text),
    onPlay: (path) => {
      setMenu(null)
      setPlaying(path)
    },
  })

  const textTools = useCanvasTextTools({
    scene,
    published,
    product: props.product,
    session: props.session,
    freeEditDefinition: props.imageFreeEditDefinition,
    textEditDefinition: props.imageTextEditDefinition,
    pointsRules: props.pointsRules ?? [],
    onTasksCreated: (created) => latest.current.onTasksCreated?.(created),
    canvasElement: () => containerRef.current,
  })

  // Opening: the stored document when it has items, else the base image.
  const { id: productId, baseImagePath, updatedAt } = props.product
  const { snapshotJson } = props
  useEffect(() => {
    const timers: ReturnType<typeof setTimeout>[] = []
    let frame = 0
    // The flag is mirrored on the element for tools that wait for the scene.
    const markLoaded = (value: boolean) => {
      scene.setLoaded(value)
      containerRef.current?.setAttribute('data-loaded', String(value))
    }
    markLoaded(false)
    scene.whenReady(() => {
      const document = parseSceneDocumentText(snapshotJson)
      scene.clearCanvas()
      if (document) {
        scene.importSnapshot(document)
        frame = requestAnimationFrame(() => markLoaded(true))
        return
      }
      const base = baseImagePath.trim()
      if (base) {
        scene.addImageAsset(toAssetUrlVersioned(base, updatedAt), {
          sourcePath: base,
          assetName: fileNameOf(base),
          mediaType: mediaTypeOf(undefined, base),
          center: true,
          autoSelect: false,
        })
        timers.push(setTimeout(() => scene.resetView(), baseImageFitDelayMs))
      }
      timers.push(setTimeout(() => markLoaded(true), baseImageLoadedDelayMs))
    })
    return () => {
      cancelAnimationFrame(frame)
      for (const timer of timers) clearTimeout(timer)
    }
  }, [scene, productId, baseImagePath, updatedAt, snapshotJson])

  const importAsset = useCallback(
    async (path: string): Promise<ImportResult> => {
      try {
        const extension = extensionOf(path)
        const isImage = imageExtensions.includes(extension)
        const isVideo = videoExtensions.includes(extension)
        if (!isImage && !isVideo) return { ok: false, reason: t('productWorkspace.canvas.imagesAndVideosOnly') }
        const mediaType = isVideo ? 'video' : 'image'
        const cover = isVideo && !isHttp(path) ? await buildVideoCover(urlDeps.assetUrl(path)) : null
        const item = { assetPath: path, assetName: fileNameOf(path), mediaType, coverDataUrl: cover ?? undefined } as const
        const url = itemDisplayUrl(item, urlDeps, 'import')
        if (url === null) return { ok: false, reason: t('productWorkspace.canvas.addAssetFailed') }
        await new Promise<void>((resolve) => scene.whenReady(resolve))
        scene.addImageAsset(url, { sourcePath: path, assetName: item.assetName, mediaType, coverDataUrl: item.coverDataUrl })
        scene.emit('import')
        return { ok: true }
      } catch (error) {
        return { ok: false, reason: errorText(error) || t('productWorkspace.canvas.addAssetFailed') }
      }
    },
    [scene, t, urlDeps],
  )

  const crop = useCropTool({ scene, published, product: props.product })
  const merge = useImageMerge({ scene, product: props.product })
  const splitter = useVideoSplit({ productDir: props.product.productDirPath, importAsset })

  const importPaths = useCallback(
    async (raw: readonly string[]) => {
      const paths = importList(raw)
      const results: { path: string; result: ImportResult }[] = []
      for (const path of paths) results.push({ path, result: await importAsset(path) })
      for (const notice of summarizeImports(results)) {
        const text = t(notice.key, notice.params)
        if (notice.level === 'success') toast.success(text)
        else toast.error(text)
      }
    },
    [importAsset, t],
  )

  const deletion = useCanvasDelete({
    scene,
    productDir: props.product.productDirPath,
    onRemoved: (paths) => setPlaying((current) => (current && paths.has(current) ? null : current)),
  })
  const openDelete = deletion.request

  const replaceGeneratingItem = useCallback(
    async (childTaskId: string, outputPath: string) => {
      const node = scene.findNodeByGeneratingTaskId(childTaskId)
      if (!node) return
      const mediaType = mediaTypeOf(undefined, outputPath)
      const assetName = fileNameOf(outputPath)
      let url: string
      let cover: string | undefined
      try {
        cover = mediaType === 'video' && !isHttp(outputPath) ? ((await buildVideoCover(urlDeps.assetUrl(outputPath))) ?? undefined) : undefined
        url = itemDisplayUrl({ assetPath: outputPath, assetName, mediaType, coverDataUrl: cover }, urlDeps, 'import') ?? ''
        if (!url) throw new Error('no display URL')
      } catch {
        cover = undefined
        url = toAssetUrlFresh(outputPath)
      }
      if (node.__disposed) return
      // Written again once the result is fitted into the placeholder's frame,
      // so that the stored scale belongs to the result's own size.
      scene.replaceNodeUrl(node, url, () => scene.emit('import'))
      node.__assetPath = outputPath
      node.__assetName = assetName
      node.__mediaType = mediaType
      node.__coverDataUrl = cover
      node.__generating = undefined
      node.__originWidth = undefined
      node.__originHeight = undefined
      scene.scheduleSelectedFrameRefresh()
      scene.emit('import')
    },
    [scene, urlDeps],
  )

  const markGeneratingFailed = useCallback(
    (childTaskId: string) => {
      const node = scene.findNodeByGeneratingTaskId(childTaskId)
      if (!node?.__generating) return
      const label = node.__generating.typeLabel.trim() || t('productWorkspace.canvas.unknownLabel')
      scene.replaceNodeUrl(node, failedPlaceholderImage(label, urlDeps.failedTexts))
      node.__generating = { ...node.__generating, status: 'failed' }
      scene.scheduleSelectedFrameRefresh()
      scene.emit('import')
    },
    [scene, t, urlDeps],
  )

  const brush = useBrushMode({
    published,
    refusal: t('productWorkspace.tools.selectImageForBrush'),
    onPanOff: () => {
      setPanMode(false)
      latest.current.onPanModeChange?.(false)
    },
    onChange: (on) => latest.current.onBrushModeChange?.(on),
  })

  const togglePanMode = useCallback(() => {
    const next = !panMode
    setPanMode(next)
    latest.current.onPanModeChange?.(next)
    return next
  }, [panMode])

  useImperativeHandle(
    ref,
    () => ({
      importAsset,
      zoomIn: scene.zoomIn,
      zoomOut: scene.zoomOut,
      resetView: scene.resetView,
      requestDeleteSelected: openDelete,
      addGeneratingPlaceholder: scene.addGeneratingPlaceholder,
      replaceGeneratingItem,
      markGeneratingFailed,
      getPlaceholderFrameForGenerating: scene.getPlaceholderFrameForGenerating,
      getGeneratingItems: scene.getGeneratingItems,
      hasGeneratingTask: scene.hasGeneratingTask,
      togglePanMode,
      toggleBrushMode: brush.toggleBrushMode,
    }),
    [importAsset, markGeneratingFailed, openDelete, replaceGeneratingItem, scene, togglePanMode, brush.toggleBrushMode],
  )

  // Delete and Backspace outside text fields delete the selection; Escape
  // leaves pan mode; select-all selects no page text, which would turn the
  // next drag on the canvas into a drag of that text.
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape') {
        if (panMode) togglePanMode()
        return
      }
      const target = event.target as HTMLElement | null
      if (target && (target.isContentEditable || ['INPUT', 'TEXTAREA', 'SELECT'].includes(target.tagName))) return
      if ((event.ctrlKey || event.metaKey) && event.key.toLowerCase() === 'a') {
        event.preventDefault()
        return
      }
      if (event.key !== 'Delete' && event.key !== 'Backspace') return
      if (scene.getSelectedNodes().length === 0) return
      event.preventDefault()
      openDelete()
    }
    window.addEventListener('keydown', onKey)
    return () => window.removeEventListener('keydown', onKey)
  }, [openDelete, panMode, scene, togglePanMode])

  // Drops: the browser's drag events and the desktop window's own.
  useEffect(() => {
    const insideCanvas = (x: number, y: number) => {
      const bounds = containerRef.current?.getBoundingClientRect()
      return Boolean(bounds && x >= bounds.left && x <= bounds.right && y >= bounds.top && y <= bounds.bottom)
    }
    const onDragOver = (event: DragEvent) => {
      event.preventDefault()
      if (event.dataTransfer) event.dataTransfer.dropEffect = 'copy'
      setDropActive(insideCanvas(event.clientX, event.clientY))
    }
    const onDragLeave = (event: DragEvent) => {
      if (event.clientX === 0 && event.clientY === 0) setDropActive(false)
    }
    const onDragEnd = () => setDropActive(false)
    const onDrop = (event: DragEvent) => {
      event.preventDefault()
      setDropActive(false)
      if (!event.dataTransfer || !insideCanvas(event.clientX, event.clientY)) return
      void importPaths(pathsFromDataTransfer(event.dataTransfer))
    }
    window.addEventListener('dragover', onDragOver)
    window.addEventListener('dragleave', onDragLeave)
    window.addEventListener('dragend', onDragEnd)
    window.addEventListener('drop', onDrop)
    const unsubscribe = subscribeWindowDrops((event) => {
      const ratio = window.devicePixelRatio || 1
      const inside = insideCanvas(event.position.x / ratio, event.position.y / ratio)
      if (event.type === 'leave') setDropActive(false)
      else if (event.type === 'drop') {
        setDropActive(false)
        if (inside) void importPaths(event.paths)
      } else setDropActive(inside)
    })
    return () => {
      window.removeEventListener('dragover', onDragOver)
      window.removeEventListener('dragleave', onDragLeave)
      window.removeEventListener('dragend', onDragEnd)
      window.removeEventListener('drop', onDrop)
      unsubscribe()
    }
  }, [importPaths])

  // The item menu closes on Escape, a resize or any scroll.
  useEffect(() => {
    if (!menu) return
    const close = () => setMenu(null)
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape') close()
    }
    window.addEventListener('keydown', onKey)
    window.addEventListener('resize', close)
    window.addEventListener('scroll', close, true)
    return () => {
      window.removeEventListener('keydown', onKey)
      window.removeEventListener('resize', close)
      window.removeEventListener('scroll', close, true)
    }
  }, [menu])

  const openMenuFor = useCallback(
    (node: AssetNode | null, clientX: number, clientY: number) => {
      const path = node?.__assetPath.trim() ?? ''
      if (!node || !path) return
      setPlaying(null)
      const selected = scene.getSelectedNodes()
      if (!(selected.length > 1 && selected.includes(node))) scene.setSelection([node])
      const bounds = containerRef.current?.getBoundingClientRect()
      setMenu({ x: clientX - (bounds?.left ?? 0), y: clientY - (bounds?.top ?? 0), assetPath: path, submenu: null })
    },
    [scene],
  )

  const onContextMenu = (event: React.MouseEvent) => {
    event.preventDefault()
    openMenuFor(scene.nodeAtClientPoint(event.clientX, event.clientY), event.clientX, event.clientY)
  }

  const openInFolder = async (path: string) => {
    try {
      await ipc.revealPathInFileManager(path)
      return
    } catch {
      // Falls back to the parent folder.
    }
    const normalized = path.replace(/\\/g, '/')
    const slash = normalized.lastIndexOf('/')
    if (slash < 0) {
      toast.error(t('productWorkspace.canvas.assetFolderNotFound'))
      return
    }
    try {
      await ipc.openDirectory(normalized.slice(0, slash) || '/')
    } catch (error) {
      toast.error(errorText(error) || t('productWorkspace.canvas.openFolderFailed'))
    }
  }

  const regenerate = async (node: AssetNode) => {
    const marker = node.__generating
    if (!marker) return
    setRegenerating(true)
    try {
      await ipc.retryTask(marker.childTaskId)
      scene.replaceNodeUrl(node, generatingPlaceholderImage(marker.typeLabel, urlDeps.generatingTexts))
      node.__generating = {
        parentTaskId: marker.parentTaskId ?? '',
        childTaskId: marker.childTaskId,
        typeLabel: marker.typeLabel,
        status: 'pending',
      }
      scene.scheduleSelectedFrameRefresh()
      scene.emit('import')
      latest.current.onGeneratingTaskRetried?.({ childTaskId: marker.childTaskId, typeLabel: marker.typeLabel })
      setMenu(null)
      toast.success(t('productWorkspace.canvas.regenerationQueued'))
    } catch (error) {
      toast.error(errorText(error) || t('productWorkspace.canvas.regenerationFailed'))
    } finally {
      setRegenerating(false)
    }
  }

  const restoreOriginalSize = () => {
    if (!scene.restoreSelectedOriginalSize()) {
      toast.error(t('productWorkspace.canvas.originalSizeUnsupported'))
      return
    }
    scene.emit('interaction')
    toast.success(t('productWorkspace.canvas.restoredOriginalSize'))
  }

  const menuContent = () => {
    if (!menu) return null
    const target = scene.findNodeByPath(menu.assetPath)
    if (!target) return null
    const selected = scene.getSelectedNodes()
    const one = selected.length === 1
    const placeholder = isPlaceholderNode(target)
    const failedPlaceholder = placeholder && target.__generating?.status === 'failed'
    const runningPlaceholder = placeholder && !failedPlaceholder
    const plainImage = one && target.__mediaType === 'image' && !placeholder
    const plainVideo = one && target.__mediaType === 'video' && !placeholder
    const p = {
      ...latest.current,
      onRequestMergeImages: latest.current.onRequestMergeImages ?? merge.open,
      onRequestSplitVideo: latest.current.onRequestSplitVideo ?? splitter.split,
      splittingVideo: latest.current.onRequestSplitVideo ? latest.current.splittingVideo : splitter.splitting,
    }
    const close = () => setMenu(null)
    const entry = (label: string, action: (() => void) | undefined, extra: { busy?: boolean } = {}) =>
      action && (
        <button
          type="button"
          role="menuitem"
          className="workspace-menu-item"
          disabled={extra.busy}
          onClick={() => {
            action()
          }}
        >
          {extra.busy && <span className="spinner workspace-menu-spinner" aria-hidden />}
          {label}
        </button>
      )
    const withPath = (callback: PathCallback | undefined) =>
      callback &&
      (() => {
        close()
        callback(target.__assetPath)
      })
    const imageEntries: [string, PathCallback | undefined][] = [
      ['generateMainImage', p.onRequestGenerateMainImage],
      ['sellingPointImage', p.onRequestGenerateSellingPointConversionImage],
      ['generateDetailImage', p.onRequestGenerateDetailImage],
      ['generateAmazonAPlus', p.onRequestGenerateAmazonAPlusImage],
      ['modelDisplayImage', p.onRequestGenerateModelDisplayImage],
      ['sceneImage', p.onRequestGenerateSceneImage],
    ]
    const videoEntries: [string, PathCallback | undefined][] = [
      ['generateMainVideo', p.onRequestGenerateMainProductVideo],
      ['spokenCommerceVideo', p.onRequestSpokenCommerceVideo],
      ['viralVideoReplica', p.onRequestViralVideoReplica],
      ['videoSubjectReplace', p.onRequestVideoProductReplaceFromImage],
      ['preciseVideoReplace', p.onRequestVideoProductPreciseReplaceFromImage],
    ]
    const submenu = (kind: 'images' | 'videos', label: string, entries: [string, PathCallback | undefined][]) => {
      const shown = entries.filter(([, callback]) => callback)
      if (shown.length === 0) return null
      return (
        <CanvasSubmenu
          label={label}
          open={menu.submenu === kind}
          onOpen={() => setMenu((current) => current && { ...current, submenu: kind })}
          onClose={() => setMenu((current) => current && { ...current, submenu: null })}
        >
          {shown.map(([key, callback]) => (
            <span key={key}>{entry(t(`productWorkspace.canvas.menu.${key}`), withPath(callback))}</span>
          ))}
        </CanvasSubmenu>
      )
    }
    const mergeable =
      selected.length >= 2 && selected.every((node) => node.__mediaType === 'image' && !isPlaceholderNode(node))
    return (
      <>
        {plainImage && submenu('images', t('productWorkspace.canvas.menu.generateImages'), imageEntries)}
        {plainImage && submenu('videos', t('productWorkspace.canvas.menu.generateVideos'), videoEntries)}
        {plainVideo &&
          entry(t('productWorkspace.canvas.menu.split15s'), withPath(p.onRequestSplitVideo), { busy: p.splittingVideo })}
        {plainVideo && entry(t('productWorkspace.canvas.menu.viralVideoReplica'), withPath(p.onRequestViralVideoReplicaFromVideo))}
        {plainVideo && entry(t('productWorkspace.canvas.menu.videoSubjectReplace'), withPath(p.onRequestVideoProductReplaceFromVideo))}
        {plainVideo &&
          entry(t('productWorkspace.canvas.menu.preciseVideoReplace'), withPath(p.onRequestVideoProductPreciseReplaceFromVideo))}
        {one &&
          !failedPlaceholder &&
          entry(t('productWorkspace.canvas.menu.originalSize'), () => {
            close()
            restoreOriginalSize()
          })}
        {one &&
          !failedPlaceholder &&
          entry(t('productWorkspace.canvas.menu.openInFolder'), () => {
            close()
            void openInFolder(target.__assetPath)
          })}
        {failedPlaceholder &&
          entry(t('productWorkspace.canvas.menu.regenerate'), () => void regenerate(target), { busy: regenerating })}
        {mergeable &&
          p.onRequestMergeImages &&
          entry(t('productWorkspace.canvas.menu.mergeImages'), () => {
            close()
            p.onRequestMergeImages?.(selected.map((node) => node.__assetPath))
          })}
        {plainImage &&
          p.onRequestSetBaseImage &&
          entry(t('productWorkspace.canvas.menu.setAsBaseImage'), () => {
            close()
            p.onRequestSetBaseImage?.(target.__assetPath).catch((error: unknown) => {
              toast.error(errorText(error) || t('productWorkspace.canvas.setBaseImageFailed'))
            })
          })}
        {!runningPlaceholder &&
          entry(t('productWorkspace.canvas.menu.delete'), () => {
            close()
            openDelete()
          })}
      </>
    )
  }

  const canvasPoint = (event: React.PointerEvent) => {
    const bounds = containerRef.current?.getBoundingClientRect()
    return { x: event.clientX - (bounds?.left ?? 0), y: event.clientY - (bounds?.top ?? 0) }
  }

  const handle = (corner: Corner, x: number, y: number) => crop.active ? null : (
    <span
      key={corner}
      className={`workspace-handle workspace-handle-${corner}`}
      style={{ left: x, top: y }}
      onPointerDown={(event) => {
        if (event.button !== 0) return
        event.stopPropagation()
        scene.beginCornerResize(corner, canvasPoint(event))
      }}
    />
  )

  const frame = published.selectedFrame
  const single = published.selectionCount === 1 && frame
  const playingFrame = playing ? published.videoFrames.find((video) => video.assetPath === playing)?.frame : undefined

  return (
    <div
      ref={containerRef}
      className={`workspace-canvas${dropActive ? ' workspace-canvas-drop' : ''}${panMode ? ' workspace-canvas-pan' : ''}`}
      data-testid="workspace-canvas"
      onContextMenu={onContextMenu}
      onDragStart={(event) => {
        // No text or picture of the canvas itself is dragged out of it.
        if (containerRef.current?.contains(event.target as Node)) event.preventDefault()
      }}
    >
      <div ref={hostRef} className="workspace-canvas-host" />
      <div className="workspace-overlays">
        {published.selectionCount > 1 &&
          published.selectedNodeFrames.map((rect, index) => (
            <div key={index} className="workspace-selection-mask" style={frameStyle(rect)} />
          ))}
        <CanvasPlaceholders frames={published.generatingFrames} />
        {published.videoFrames.filter((video) => video.playButton).map((video) => (
          <button
            key={video.assetPath}
            type="button"
            className="workspace-play-button"
            title={t('productWorkspace.canvas.playVideo')}
            aria-label={t('productWorkspace.canvas.playVideo')}
            style={{ left: video.frame.x + video.frame.width / 2 - 22, top: video.frame.y + video.frame.height / 2 - 22 }}
            onPointerDown={(event) => event.stopPropagation()}
            onClick={() => {
              setMenu(null)
              setPlaying(video.assetPath)
            }}
            onContextMenu={(event) => {
              event.preventDefault()
              event.stopPropagation()
              openMenuFor(scene.findNodeByPath(video.assetPath), event.clientX, event.clientY)
            }}
          />
        ))}
        {playing && playingFrame && (
          <div
            className="workspace-player"
            style={frameStyle(playingFrame)}
            onContextMenu={(event) => {
              event.preventDefault()
              event.stopPropagation()
              openMenuFor(scene.findNodeByPath(playing), event.clientX, event.clientY)
            }}
          >
            <video src={toAssetUrlFresh(playing)} controls autoPlay playsInline />
            <button
              type="button"
              className="workspace-player-close"
              title={t('productWorkspace.canvas.closePlayer')}
              aria-label={t('productWorkspace.canvas.closePlayer')}
              onClick={() => setPlaying(null)}
            >
              ×
            </button>
          </div>
        )}
        {single && frame && (
          <>
            <div
              className="workspace-caption"
              title={published.selectedLabel}
              style={{ left: frame.x, top: frame.y - 10, maxWidth: Math.max(0, frame.width) }}
            >
              {published.selectedLabel}
            </div>
            {!published.selectedIsPlaceholder && published.selectedOriginalSize && (
              <div className="workspace-pixel-size" style={{ left: frame.x + frame.width, top: frame.y + frame.height }}>
                {published.selectedOriginalSize.width} x {published.selectedOriginalSize.height}
              </div>
            )}
            {handle('tl', frame.x, frame.y)}
            {handle('tr', frame.x + frame.width, frame.y)}
            {handle('bl', frame.x, frame.y + frame.height)}
            {handle('br', frame.x + frame.width, frame.y + frame.height)}
            {crop.overlay}
            {props.children}
          </>
        )}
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
          toolBarHidden={crop.active}
        />
        {published.selectionRect && <div className="workspace-band" style={frameStyle(published.selectionRect)} />}
        {dropActive && <div className="workspace-drop-hint">{t('productWorkspace.canvas.dropHint')}</div>}
      </div>
      {textTools.panels}
      {menu && (
        <CanvasMenuBox at={menu} container={() => containerRef.current} onClose={() => setMenu(null)}>
          {menuContent()}
        </CanvasMenuBox>
      )}
      {deletion.dialog}
      {merge.dialog}
    </div>
  )
})
