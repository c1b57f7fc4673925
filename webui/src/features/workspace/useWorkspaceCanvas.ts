// The workspace scene: the item records, the engine stage that draws them
// (a root group for the view, one node per item) and the gesture machine that
// pointer events drive. React only sees the published frames (selection,
// videos, placeholders), recomputed for a few animation frames after a change.
import { useCallback, useEffect, useMemo, useRef, useState } from 'react'
import { flushSync } from 'react-dom'
import { placeholderScheme, type WorkspaceSnapshot } from '../../shared/snapshot/workspaceSnapshot'
import type { CanvasFrame } from '../../shared/tasks/tasksCreated'
import { documentState, gestureSceneOf, isPlaceholder, ItemStore, originalSize, scaledRect, type CanvasItem, type ItemPatch } from './canvasItems'
import { itemDisplayUrl, type DisplayUrlDeps } from './displayUrl'
import { originalSizeScale, placeholderPlacement, placeholderRescale, type Corner, type Point } from './geometry'
import { gestureStep, idleGestures, type ActiveTool, type GestureEvent } from './gestures'
import { generatingPlaceholderImage } from './pictures'
import { createScenePictures } from './scenePictures'
import { emptyPublished, publishScene, type CanvasPublished } from './scenePublish'
import { clampZoom, writeSceneDocument, type MediaType, type SceneDocument, type SceneView } from './sceneDocument'
import { mountSceneEngine, type SceneEngine } from './sceneEngine'
import { SceneNodes, strokeMargin } from './sceneNodes'
import { fitView, gridBackground, visibleSceneArea, wheelPan, wheelZoom, zoomStep } from './view'
import { WheelMotion } from './viewMotion'

export interface SelectedAsset {
  assetPath: string
  assetName: string
  mediaType: MediaType
}

export type EmitKind = 'import' | 'interaction'

export interface WorkspaceCanvasOptions {
  background: string
  activeTool: ActiveTool
  urlDeps: DisplayUrlDeps
  // Each exported document as text, with why it was written.
  onEmit: (text: string, kind: EmitKind) => void
  // A press and release on a video's ▶.
  onPlay?: (assetPath: string) => void
}

const wheelEndMs = 220
const wheelSettleMs = 120
export const sceneSettledMark = 'workspace-scene-settled'

// Scene operations run against the engine; until it is mounted they queue.
export function useWorkspaceCanvas(options: WorkspaceCanvasOptions) {
  const latest = useRef(options)
  latest.current = options
  const [host, setHost] = useState<HTMLDivElement | null>(null)
  // Operations read the element through a ref, so that they stay the same
  // functions when it mounts.
  const hostElement = useRef<HTMLDivElement | null>(null)
  hostElement.current = host
  const [published, setPublished] = useState<CanvasPublished>(emptyPublished)

  const [store] = useState(() => new ItemStore())
  const engine = useRef<(SceneEngine & { views: SceneNodes }) | null>(null)
  const queue = useRef<(() => void)[]>([])
  const gestures = useRef(idleGestures)
  const overlays = useRef<HTMLDivElement | null>(null)
  // The live view, and the one drawn while the wheel moves it.
  const [motion] = useState(() => new WheelMotion({ zoom: 1, x: 0, y: 0 }, () => [engine.current?.stage.content, overlays.current]))
  const loaded = useRef(false)
  const refreshFrame = useRef<number | null>(null)
  const lastSignature = useRef('')
  const wheelTimer = useRef<ReturnType<typeof setTimeout> | null>(null)
  const settledMarked = useRef(false)
  const allSettled = useRef<() => boolean>(() => true)

  // Marks the moment a loaded scene has every picture settled, once per opening.
  const checkSettled = () => {
    if (!loaded.current || !allSettled.current() || settledMarked.current) return
    settledMarked.current = true
    performance.mark(sceneSettledMark)
  }

  const viewSize = () => ({ width: hostElement.current?.clientWidth ?? 0, height: hostElement.current?.clientHeight ?? 0 })

  const whenReady = useCallback((run: () => void) => {
    if (engine.current) run()
    else queue.current.push(run)
  }, [])

  // The root group, the grid and the items drawn follow the live view; true
  // when the wheel had moved it over the drawn picture.
  const applyView = useCallback((): boolean => {
    const ready = engine.current
    if (!ready) return false
    const moved = motion.settle()
    const { zoom, x, y } = motion.view()
    ready.root.position({ x, y })
    ready.root.scale({ x: zoom, y: zoom })
    ready.setGrid(gridBackground(motion.view()))
    ready.views.setDrawnArea(visibleSceneArea(motion.view(), viewSize(), strokeMargin))
    return moved
  }, [motion])

  // Changes a record and its node; null when the item is gone.
  const update = useCallback(
    (id: string, patch: ItemPatch): CanvasItem | null => {
      const item = store.update(id, patch)
      if (item) engine.current?.views.sync(item)
      return item
    },
    [store],
  )

  const publish = useCallback(() => {
    const ready = engine.current
    if (!ready) return
    // Running placeholders keep their size on screen at any zoom.
    for (const item of store.list()) {
      if (!item.generating || item.generating.status === 'success') continue
      const next = placeholderRescale(scaledRect(item), motion.drawnView().zoom)
      update(item.id, { x: next.x, y: next.y, scaleX: next.scale, scaleY: next.scale })
    }
    const { selection, band } = gestures.current
    const next = publishScene({ items: store.list(), rectOf: (id) => ready.views.viewRect(id), selection, band })
    ready.layer.batchDraw()
    const signature = JSON.stringify(next)
    if (signature === lastSignature.current) return
    lastSignature.current = signature
    setPublished(next)
  }, [motion, store, update])

  // Every change asks for it; it runs once in the next frame.
  const scheduleSelectedFrameRefresh = useCallback(() => {
    if (refreshFrame.current !== null) return
    refreshFrame.current = requestAnimationFrame(() => {
      refreshFrame.current = null
      publish()
    })
  }, [publish])

  const viewChanged = useCallback(() => {
    if (!applyView()) {
      scheduleSelectedFrameRefresh()
      return
    }
    // The layer draws the view in the next frame (its request came first);
    // the overlays and the transform change in that frame too.
    requestAnimationFrame(() => {
      flushSync(publish)
      motion.show()
    })
  }, [applyView, motion, publish, scheduleSelectedFrameRefresh])

  // Draws a view the wheel moved, before anything reads what is drawn.
  const settleView = useCallback(() => {
    if (motion.moving()) viewChanged()
  }, [motion, viewChanged])

  const setSelection = useCallback(
    (next: readonly string[]) => {
      engine.current?.views.setSelected(gestures.current.selection, next)
      gestures.current = { ...gestures.current, selection: next }
      scheduleSelectedFrameRefresh()
    },
    [scheduleSelectedFrameRefresh],
  )

  const exportSnapshot = useCallback(
    (): WorkspaceSnapshot => writeSceneDocument(motion.view(), store.list().map(documentState)),
    [motion, store],
  )

  // Program changes are written on the next frame; gestures only once the
  // workspace is loaded, so a scene being rebuilt is never written back.
  const emit = useCallback(
    (kind: EmitKind) => {
      if (kind === 'interaction') {
        if (loaded.current) latest.current.onEmit(JSON.stringify(exportSnapshot()), kind)
        return
      }
      requestAnimationFrame(() => latest.current.onEmit(JSON.stringify(exportSnapshot()), kind))
    },
    [exportSnapshot],
  )

  const redrawTwice = useCallback(() => {
    engine.current?.layer.batchDraw()
    requestAnimationFrame(() => engine.current?.layer.batchDraw())
  }, [])

  const [pictures] = useState(() =>
    createScenePictures({
      store,
      views: () => engine.current?.views ?? null,
      update,
      view: () => motion.view(),
      viewSize,
      assetUrl: (path) => latest.current.urlDeps.assetUrl(path),
      isPrimary: (id) => gestures.current.selection.at(-1) === id,
      setSelection,
      refresh: scheduleSelectedFrameRefresh,
      onAllSettled: () => checkSettled(),
    }),
  )
  const { addImageAsset, showPicture } = pictures
  allSettled.current = pictures.settled

  const clearCanvas = useCallback(() => {
    engine.current?.views.clear()
    store.clear()
    pictures.forget()
    gestures.current = idleGestures
    redrawTwice()
    scheduleSelectedFrameRefresh()
  }, [pictures, redrawTwice, scheduleSelectedFrameRefresh, store])

  const removeItems = useCallback(
    (ids: readonly string[]) => {
      engine.current?.views.remove(ids)
      store.remove(ids)
      gestures.current = { ...gestures.current, selection: gestures.current.selection.filter((id) => !ids.includes(id)) }
      redrawTwice()
      scheduleSelectedFrameRefresh()
    },
    [redrawTwice, scheduleSelectedFrameRefresh, store],
  )

  const importSnapshot = useCallback(
    (document: SceneDocument, fileVersion?: (path: string) => string | undefined) => {
      clearCanvas()
      const urlDeps = { ...latest.current.urlDeps, fileVersion }
      const zoom = document.zoomScale !== null ? clampZoom(document.zoomScale) : motion.view().zoom
      motion.set({ zoom, x: document.viewOffsetX, y: document.viewOffsetY })
      if (applyView()) motion.show()
      for (const item of document.items) {
        const url = itemDisplayUrl(item, urlDeps, 'document')
        if (url === null) continue
        const { assetPath, centered, generating, ...placed } = item
        addImageAsset(url, { ...placed, sourcePath: assetPath, generating, center: centered, autoSelect: false })
      }
      requestAnimationFrame(scheduleSelectedFrameRefresh)
    },
    [addImageAsset, applyView, clearCanvas, motion, scheduleSelectedFrameRefresh],
  )

  const selectedItems = useCallback(
    () => gestures.current.selection.map((id) => store.get(id)).filter((item): item is CanvasItem => item !== undefined),
    [store],
  )
  const primaryItem = useCallback(() => selectedItems().at(-1) ?? null, [selectedItems])

  const restoreSelectedOriginalSize = useCallback((): boolean => {
    const item = primaryItem()
    const natural = item ? originalSize(item) : null
    if (!item || !natural || item.width <= 0 || item.height <= 0) return false
    const scale = originalSizeScale(natural, item, motion.view().zoom)
    update(item.id, { scaleX: scale.scaleX, scaleY: scale.scaleY })
    scheduleSelectedFrameRefresh()
    return true
  }, [motion, primaryItem, scheduleSelectedFrameRefresh, update])

  const setView = useCallback(
    (next: SceneView) => {
      motion.set(next)
      viewChanged()
    },
    [motion, viewChanged],
  )

  const addGeneratingPlaceholder = useCallback(
    (entry: { typeLabel: string; parentTaskId: string; childTaskId: string; frame?: CanvasFrame | null }) => {
      whenReady(() => {
        const place = placeholderPlacement(entry.frame, store.list().filter((item) => item.generating && isPlaceholder(item)).length)
        addImageAsset(generatingPlaceholderImage(entry.typeLabel, latest.current.urlDeps.generatingTexts), {
          sourcePath: `${placeholderScheme}${entry.childTaskId}`,
          assetName: entry.typeLabel,
          mediaType: 'image',
          generating: { parentTaskId: entry.parentTaskId, childTaskId: entry.childTaskId, typeLabel: entry.typeLabel, status: 'pending' },
          x: place.x,
          y: place.y,
          scaleX: place.scale,
          scaleY: place.scale,
          autoSelect: false,
        })
        emit('import')
      })
    },
    [addImageAsset, emit, store, whenReady],
  )

  const canvasPoint = useCallback((event: { clientX: number; clientY: number }): Point => {
    const bounds = hostElement.current?.getBoundingClientRect()
    return { x: event.clientX - (bounds?.left ?? 0), y: event.clientY - (bounds?.top ?? 0) }
  }, [])

  // The items as the gesture machine reads them, measured on demand.
  const gestureScene = useCallback(
    () => gestureSceneOf(store, motion.view(), (id) => engine.current?.views.viewRect(id) ?? null),
    [motion, store],
  )

  // One step of the gesture machine, carried out on the scene.
  const dispatch = useCallback(
    (event: GestureEvent) => {
      const before = gestures.current
      const step = gestureStep(before, event, gestureScene())
      if (step.state.selection !== before.selection) engine.current?.views.setSelected(before.selection, step.state.selection)
      gestures.current = step.state
      for (const [id, position] of step.positions ?? []) update(id, position)
      if (step.resized) {
        const { id, ...resized } = step.resized
        update(id, resized)
      }
      if (step.view) setView({ ...motion.view(), ...step.view })
      if (event.type !== 'release' && (step.state !== before || step.positions || step.resized)) scheduleSelectedFrameRefresh()
      if (step.play) {
        const played = store.get(step.play)
        if (played) latest.current.onPlay?.(played.assetPath)
      }
      if (step.emit) emit('interaction')
    },
    [emit, motion, gestureScene, scheduleSelectedFrameRefresh, setView, store, update],
  )

  // The engine, its pointer handling and the window listeners.
  useEffect(() => {
    if (!host) return
    const mounted = mountSceneEngine(host, {
      press: (event) => {
        const id = views.idAt(canvasPoint(event))
        const hit = id !== null && store.has(id) ? id : null
        const additive = event.ctrlKey || event.metaKey
        dispatch({ type: 'press', button: event.button, point: canvasPoint(event), hit, additive, tool: latest.current.activeTool })
      },
      move: (event) => {
        if (gestures.current.gesture) dispatch({ type: 'move', point: canvasPoint(event) })
      },
      release: (event) => dispatch({ type: 'release', point: canvasPoint(event) }),
      wheel: (event) => {
        const zoomed = event.ctrlKey || event.metaKey
        // A step moves only the drawn picture, until no step came for a while.
        const next = zoomed ? wheelZoom(motion.view(), event.deltaY, canvasPoint(event)) : wheelPan(motion.view(), event.deltaX, event.deltaY)
        motion.move(next, viewChanged, wheelSettleMs)
        if (wheelTimer.current) clearTimeout(wheelTimer.current)
        wheelTimer.current = setTimeout(() => emit('interaction'), wheelEndMs)
      },
      resized: viewChanged,
    })
    const views = new SceneNodes(mounted.root, (id) => store.get(id))
    engine.current = { ...mounted, views }
    // Any press, here or on the overlays, finds the view drawn.
    window.addEventListener('pointerdown', settleView, { capture: true })
    host.style.backgroundColor = latest.current.background
    applyView()
    const pending = queue.current
    queue.current = []
    for (const run of pending) run()
    return () => {
      window.removeEventListener('pointerdown', settleView, { capture: true })
      mounted.dispose()
      if (wheelTimer.current) clearTimeout(wheelTimer.current)
      motion.settle()
      if (refreshFrame.current !== null) cancelAnimationFrame(refreshFrame.current)
      refreshFrame.current = null
      store.clear()
      gestures.current = idleGestures
      engine.current = null
    }
  }, [host, applyView, canvasPoint, dispatch, emit, viewChanged, settleView, motion, store])

  const setLoaded = useCallback((value: boolean) => {
    loaded.current = value
    if (value) checkSettled()
    else settledMarked.current = false
  }, [])

  const scene = useMemo(
    () => ({
      whenReady,
      addImageAsset,
      clearCanvas,
      removeItems,
      exportSnapshot,
      importSnapshot,
      getItem: (id: string) => store.get(id) ?? null,
      findItemByTask: (childTaskId: string) => store.findByTask(childTaskId),
      findItemByPath: (path: string) => store.findByPath(path),
      selectAssetByPath: (path: string) => {
        const item = store.findByPath(path)
        if (item) setSelection([item.id])
        return item !== null
      },
      updateItem: (id: string, patch: ItemPatch) => {
        const item = update(id, patch)
        scheduleSelectedFrameRefresh()
        return item
      },
      showPicture,
      restoreSelectedOriginalSize,
      resetView: () => setView(fitView(store.list().map(scaledRect), viewSize())),
      zoomIn: () => setView(zoomStep(motion.view(), 'in')),
      zoomOut: () => setView(zoomStep(motion.view(), 'out')),
      getSelectedAssetPath: () => primaryItem()?.assetPath ?? '',
      getSelectedAssets: (): SelectedAsset[] =>
        selectedItems()
          .filter((item) => item.assetPath !== '')
          .map(({ assetPath, assetName, mediaType }) => ({ assetPath, assetName, mediaType })),
      getSelectedItems: selectedItems,
      setSelection,
      hasNonDeletableGeneratingSelection: () =>
        selectedItems().some((item) => isPlaceholder(item) && item.generating?.status !== 'failed'),
      beginCornerResize: (corner: Corner, pointer: Point) => dispatch({ type: 'resize', corner, point: pointer }),
      scheduleSelectedFrameRefresh,
      addGeneratingPlaceholder,
      // Scene-unit frame of the primary selection, for placeholders of what it starts.
      getPlaceholderFrameForGenerating: (): CanvasFrame | null => {
        const item = primaryItem()
        const frame = item ? scaledRect(item) : null
        return frame && frame.width > 0 && frame.height > 0 ? frame : null
      },
      getGeneratingItems: () => store.runningTasks(),
      hasGeneratingTask: (id: string) => store.findByTask(id) !== null,
      // The item under a client point, for menus opened outside the engine.
      itemAtClientPoint: (clientX: number, clientY: number): CanvasItem | null => {
        const ready = engine.current
        if (!ready) return null
        settleView()
        const id = ready.views.idAt(canvasPoint({ clientX, clientY }))
        return id === null ? null : (store.get(id) ?? null)
      },
      emit,
      setLoaded,
      isLoaded: () => loaded.current,
      getView: () => ({ ...motion.view() }),
    }),
    [
      motion,
      whenReady,
      addImageAsset,
      clearCanvas,
      removeItems,
      exportSnapshot,
      importSnapshot,
      store,
      setSelection,
      update,
      scheduleSelectedFrameRefresh,
      showPicture,
      restoreSelectedOriginalSize,
      setView,
      primaryItem,
      selectedItems,
      dispatch,
      addGeneratingPlaceholder,
      canvasPoint,
      emit,
      setLoaded,
      settleView,
    ],
  )

  return { hostRef: setHost, overlaysRef: overlays, published, scene }
}

export type WorkspaceScene = ReturnType<typeof useWorkspaceCanvas>['scene']
