// The workspace scene: one engine stage with a root group for the view and one
// image node per item, driven imperatively. React only sees the published
// frames (selection, videos, placeholders), recomputed for a few animation
// frames after each change.
import Konva from 'konva/lib/Core'
import { Image as KonvaImage } from 'konva/lib/shapes/Image'
import { useCallback, useEffect, useMemo, useRef, useState } from 'react'
import { placeholderScheme } from '../../shared/snapshot/workspaceSnapshot'
import type { CanvasFrame } from '../../shared/tasks/tasksCreated'
import { itemDisplayUrl, type DisplayUrlDeps } from './displayUrl'
import {
  cornerResize,
  findFreeSlot,
  fitIntoFrame,
  originalSizeScale,
  PLACEHOLDER_SIZE,
  placeholderPlacement,
  placeholderRescale,
  type Corner,
  type CornerResizeStart,
  type Point,
  type Rect,
} from './geometry'
import { groupDragPositions, type GroupDrag } from './gestures'
import { drawPlayGlyph, isOnPlayGlyph, playGlyphSquare } from './playGlyph'
import { probePixelSize } from './mediaProbes'
import { generatingPlaceholderImage, videoFallbackCover } from './pictures'
import {
  clampZoom,
  fileNameOf,
  mediaTypeOf,
  writeSceneDocument,
  type GeneratingMarker,
  type MediaType,
  type SceneDocument,
  type SceneView,
} from './sceneDocument'
import { fitView, gridBackground, wheelPan, wheelZoom, zoomStep } from './view'
import type { WorkspaceSnapshot } from '../../shared/snapshot/workspaceSnapshot'

export interface AssetNode extends KonvaImage {
  __assetPath: string
  __assetName: string
  __mediaType: MediaType
  __coverDataUrl?: string
  __cropDataUrl?: string
  __generating?: GeneratingMarker
  __originWidth?: number
  __originHeight?: number
  __disposed: boolean
}

export interface AddImageOptions {
  sourcePath?: string
  assetName?: string
  mediaType?: MediaType
  coverDataUrl?: string
  cropDataUrl?: string
  generating?: GeneratingMarker
  center?: boolean
  x?: number
  y?: number
  scaleX?: number
  scaleY?: number
  autoSelect?: boolean
}

export interface PathFrame {
  assetPath: string
  frame: Rect
  // The video's ▶ lies clear of every item on top: it gets a button.
  playButton: boolean
}

export interface GeneratingFrame {
  childTaskId: string
  typeLabel: string
  status: string
  frame: Rect
}

export interface SelectedAsset {
  assetPath: string
  assetName: string
  mediaType: MediaType
}

export interface CanvasPublished {
  selectedFrame: Rect | null
  selectedNodeFrames: Rect[]
  selectionCount: number
  selectedLabel: string
  selectedAssetPath: string
  selectedMediaType: '' | MediaType
  selectedIsPlaceholder: boolean
  selectedOriginalSize: { width: number; height: number } | null
  selectionRect: Rect | null
  videoFrames: PathFrame[]
  generatingFrames: GeneratingFrame[]
}

export type EmitKind = 'import' | 'interaction'

export interface WorkspaceCanvasOptions {
  background: string
  panMode: boolean
  urlDeps: DisplayUrlDeps
  // Each exported document as text, with why it was written.
  onEmit: (text: string, kind: EmitKind) => void
  // A press and release on a video's ▶.
  onPlay?: (assetPath: string) => void
}

const emptyPublished: CanvasPublished = {
  selectedFrame: null,
  selectedNodeFrames: [],
  selectionCount: 0,
  selectedLabel: '',
  selectedAssetPath: '',
  selectedMediaType: '',
  selectedIsPlaceholder: false,
  selectedOriginalSize: null,
  selectionRect: null,
  videoFrames: [],
  generatingFrames: [],
}

const refreshFrameCount = 12
const wheelEndMs = 220
const selectionStroke = '#7c3aed'
const hitAncestorLimit = 12
export const sceneSettledMark = 'workspace-scene-settled'

export const isPlaceholderNode = (node: AssetNode) =>
  node.__assetPath.startsWith(placeholderScheme) || Boolean(node.__generating?.childTaskId)

function scaledRect(node: AssetNode): Rect {
  return { x: node.x(), y: node.y(), width: node.width() * node.scaleX(), height: node.height() * node.scaleY() }
}

function unionOf(rects: readonly Rect[]): Rect | null {
  if (rects.length === 0) return null
  const left = Math.min(...rects.map((r) => r.x))
  const top = Math.min(...rects.map((r) => r.y))
  const right = Math.max(...rects.map((r) => r.x + r.width))
  const bottom = Math.max(...rects.map((r) => r.y + r.height))
  return { x: left, y: top, width: right - left, height: bottom - top }
}

const intersects = (a: Rect, b: Rect) => a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height

function bandRect(start: Point, current: Point): Rect {
  return {
    x: Math.min(start.x, current.x),
    y: Math.min(start.y, current.y),
    width: Math.abs(current.x - start.x),
    height: Math.abs(current.y - start.y),
  }
}

type Gesture =
  | { kind: 'pan'; start: Point; root: Point }
  | { kind: 'band'; start: Point; current: Point }
  | ({ kind: 'group' } & GroupDrag<AssetNode>)
  | { kind: 'resize'; node: AssetNode; start: CornerResizeStart }
  | { kind: 'play'; node: AssetNode }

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

  const engine = useRef<{ stage: Konva.Stage; layer: Konva.Layer; root: Konva.Group } | null>(null)
  const queue = useRef<(() => void)[]>([])
  const nodes = useRef<AssetNode[]>([])
  const selection = useRef<AssetNode[]>([])
  const view = useRef<SceneView>({ zoom: 1, x: 0, y: 0 })
  const gesture = useRef<Gesture | null>(null)
  const band = useRef<Rect | null>(null)
  const loaded = useRef(false)
  const refreshLeft = useRef(0)
  const refreshFrame = useRef<number | null>(null)
  const lastSignature = useRef('')
  const wheelTimer = useRef<ReturnType<typeof setTimeout> | null>(null)
  const pendingPictures = useRef(0)
  const settledMarked = useRef(false)

  // Marks the moment a loaded scene has every picture settled, once per opening.
  const checkSettled = () => {
    if (!loaded.current || pendingPictures.current > 0 || settledMarked.current) return
    settledMarked.current = true
    performance.mark(sceneSettledMark)
  }

  const viewSize = () => ({ width: hostElement.current?.clientWidth ?? 0, height: hostElement.current?.clientHeight ?? 0 })

  const whenReady = useCallback((run: () => void) => {
    if (engine.current) run()
    else queue.current.push(run)
  }, [])

  const applyView = useCallback(() => {
    const ready = engine.current
    const { zoom, x, y } = view.current
    if (ready) {
      ready.root.position({ x, y })
      ready.root.scale({ x: zoom, y: zoom })
    }
    const element = hostElement.current
    if (element) {
      const grid = gridBackground(view.current)
      element.style.backgroundSize = `${grid.size}px ${grid.size}px`
      element.style.backgroundPosition = `${grid.offsetX}px ${grid.offsetY}px`
    }
  }, [])

  const publish = useCallback(() => {
    const ready = engine.current
    if (!ready) return
    const zoom = view.current.zoom
    for (const node of nodes.current) {
      if (!node.__generating || node.__generating.status === 'success') continue
      const next = placeholderRescale(scaledRect(node), zoom)
      node.position({ x: next.x, y: next.y })
      node.scale({ x: next.scale, y: next.scale })
    }
    const viewRect = (node: AssetNode): Rect => node.getClientRect({ skipStroke: true })
    const selected = selection.current
    const primary = selected.at(-1)
    const selectedNodeFrames = selected.map(viewRect)
    const next: CanvasPublished = {
      selectedFrame: selected.length === 1 && primary ? viewRect(primary) : unionOf(selectedNodeFrames),
      selectedNodeFrames,
      selectionCount: selected.length,
      selectedLabel: primary?.__assetName ?? '',
      selectedAssetPath: primary?.__assetPath ?? '',
      selectedMediaType: primary?.__mediaType ?? '',
      selectedIsPlaceholder: primary ? isPlaceholderNode(primary) : false,
      selectedOriginalSize:
        primary?.__originWidth && primary.__originHeight ? { width: primary.__originWidth, height: primary.__originHeight } : null,
      selectionRect: band.current,
      videoFrames: [],
      generatingFrames: [],
    }
    const frames = nodes.current.map((node) => (node.visible() ? viewRect(node) : null))
    nodes.current.forEach((node, index) => {
      const frame = frames[index] ?? viewRect(node)
      if (node.__generating && isPlaceholderNode(node)) {
        const { childTaskId, typeLabel, status } = node.__generating
        next.generatingFrames.push({ childTaskId, typeLabel, status: status || 'pending', frame })
      } else if (node.__mediaType === 'video') {
        const glyph = playGlyphSquare(frame)
        const covered = frames.slice(index + 1).some((above) => above !== null && intersects(above, glyph))
        next.videoFrames.push({ assetPath: node.__assetPath, frame, playButton: !covered })
      }
    })
    ready.layer.batchDraw()
    const signature = JSON.stringify(next)
    if (signature === lastSignature.current) return
    lastSignature.current = signature
    setPublished(next)
  }, [])

  const scheduleSelectedFrameRefresh = useCallback(() => {
    refreshLeft.current = refreshFrameCount
    if (refreshFrame.current !== null) return
    const step = () => {
      refreshFrame.current = null
      publish()
      refreshLeft.current -= 1
      if (refreshLeft.current > 0) refreshFrame.current = requestAnimationFrame(step)
    }
    refreshFrame.current = requestAnimationFrame(step)
  }, [publish])

  const viewChanged = useCallback(() => {
    applyView()
    scheduleSelectedFrameRefresh()
  }, [applyView, scheduleSelectedFrameRefresh])

  const setSelection = useCallback(
    (next: AssetNode[]) => {
      for (const node of selection.current) if (!next.includes(node)) node.strokeEnabled(false)
      for (const node of next) {
        node.stroke(selectionStroke)
        node.strokeWidth(3)
        node.strokeScaleEnabled(false)
        node.strokeEnabled(true)
      }
      selection.current = next
      scheduleSelectedFrameRefresh()
    },
    [scheduleSelectedFrameRefresh],
  )

  const exportSnapshot = useCallback((): WorkspaceSnapshot => {
    return writeSceneDocument(
      view.current,
      nodes.current.map((node) => ({
        assetPath: node.__assetPath,
        assetName: node.__assetName,
        mediaType: node.__mediaType,
        coverDataUrl: node.__coverDataUrl,
        cropDataUrl: node.__cropDataUrl,
        x: node.x(),
        y: node.y(),
        scaleX: node.scaleX(),
        scaleY: node.scaleY(),
        generating: node.__generating ? { ...node.__generating } : undefined,
      })),
    )
  }, [])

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

  const disposeNode = (node: AssetNode) => {
    node.__disposed = true
    node.off()
    node.hide()
    node.remove()
    node.destroy()
  }

  const redrawTwice = useCallback(() => {
    engine.current?.layer.batchDraw()
    requestAnimationFrame(() => engine.current?.layer.batchDraw())
  }, [])

  const loadPicture = (node: AssetNode, url: string, onSettled: (ok: boolean) => void) => {
    const image = new window.Image()
    image.onload = () => {
      if (node.__disposed) return
      node.image(image)
      node.width(image.naturalWidth)
      node.height(image.naturalHeight)
      onSettled(true)
    }
    image.onerror = () => {
      if (!node.__disposed) onSettled(false)
    }
    image.src = url
  }

  const placeNode = useCallback((node: AssetNode, options: AddImageOptions) => {
    const viewWidth = hostElement.current?.clientWidth ?? 0
    if (options.center) {
      const viewHeight = hostElement.current?.clientHeight ?? 0
      node.position({
        x: Math.max(0, (viewWidth - node.width() * node.scaleX()) / 2),
        y: Math.max(0, (viewHeight - node.height() * node.scaleY()) / 2),
      })
      return
    }
    if (options.x !== undefined || options.y !== undefined) {
      if (options.x !== undefined) node.x(options.x)
      if (options.y !== undefined) node.y(options.y)
      return
    }
    const others = nodes.current.filter((other) => other !== node).map(scaledRect)
    const size = { width: node.width() * node.scaleX(), height: node.height() * node.scaleY() }
    node.position(findFreeSlot({ ...view.current, width: viewWidth }, size, others))
  }, [])

  const addImageAsset = useCallback(
    (url: string, options: AddImageOptions = {}): AssetNode | null => {
      const ready = engine.current
      if (!ready) return null
      const placeholder = Boolean(options.generating) || (options.sourcePath ?? '').startsWith(placeholderScheme)
      const node = new KonvaImage({ image: undefined, draggable: false, visible: placeholder }) as AssetNode
      node.__assetPath = options.sourcePath || url
      node.__assetName = options.assetName ?? fileNameOf(url)
      node.__mediaType = options.mediaType ?? mediaTypeOf(undefined, url)
      node.__coverDataUrl = options.coverDataUrl
      node.__cropDataUrl = options.cropDataUrl
      node.__generating = options.generating ? { ...options.generating } : undefined
      node.__disposed = false
      if (placeholder) {
        node.width(PLACEHOLDER_SIZE)
        node.height(PLACEHOLDER_SIZE)
      }
      if (options.scaleX !== undefined) node.scaleX(options.scaleX)
      if (options.scaleY !== undefined) node.scaleY(options.scaleY)
      node.sceneFunc((context) => {
        node._sceneFunc(context)
        if (node.__mediaType === 'video' && !isPlaceholderNode(node)) {
          drawPlayGlyph(context, node.width(), node.height(), node.getAbsoluteScale().x)
        }
      })
      node.on('dragmove', scheduleSelectedFrameRefresh)

      // A picture shown from its own file gets its size from loading; a video
      // or a crop is probed in the background.
      const path = node.__assetPath
      const showsOwnFile = node.__mediaType === 'image' && !/^data:/i.test(url)
      if (path && !showsOwnFile && !isPlaceholderNode(node) && !/^(data|blob):/i.test(path)) {
        let probeUrl: string | null = null
        try {
          probeUrl = /^(https?|asset):\/\//i.test(path) ? path : latest.current.urlDeps.assetUrl(path)
        } catch {
          probeUrl = null
        }
        if (probeUrl) {
          void probePixelSize(probeUrl, node.__mediaType).then((size) => {
            if (!size || node.__disposed) return
            node.__originWidth = size.width
            node.__originHeight = size.height
            if (selection.current.at(-1) === node) scheduleSelectedFrameRefresh()
          })
        }
      }

      ready.root.add(node)
      nodes.current.push(node)
      placeNode(node, options)

      pendingPictures.current += 1
      const settle = (ok: boolean) => {
        pendingPictures.current -= 1
        if (ok) {
          if (!node.__originWidth && node.width() > 0) {
            node.__originWidth = node.width()
            node.__originHeight = node.height()
          }
          // Only placements that depend on the picture's size are redone.
          const sized = options.center || (options.x === undefined && options.y === undefined)
          if (sized) placeNode(node, options)
        }
        node.visible(true)
        scheduleSelectedFrameRefresh()
        checkSettled()
      }
      loadPicture(node, url, (ok) => {
        if (!ok && node.__mediaType === 'video' && !url.startsWith('data:')) {
          // A video file is not a picture: its fallback cover stands in.
          loadPicture(node, videoFallbackCover(node.__assetName || fileNameOf(path), 'document'), settle)
          return
        }
        settle(ok)
      })

      if (options.autoSelect === false) scheduleSelectedFrameRefresh()
      else setSelection([node])
      return node
    },
    [placeNode, scheduleSelectedFrameRefresh, setSelection],
  )

  const clearCanvas = useCallback(() => {
    for (const node of nodes.current) disposeNode(node)
    nodes.current = []
    pendingPictures.current = 0
    engine.current?.root.destroyChildren()
    selection.current = []
    gesture.current = null
    band.current = null
    redrawTwice()
    scheduleSelectedFrameRefresh()
  }, [redrawTwice, scheduleSelectedFrameRefresh])

  const removeNodes = useCallback(
    (doomed: readonly AssetNode[]) => {
      for (const node of doomed) disposeNode(node)
      nodes.current = nodes.current.filter((node) => !doomed.includes(node))
      selection.current = selection.current.filter((node) => !doomed.includes(node))
      redrawTwice()
      scheduleSelectedFrameRefresh()
    },
    [redrawTwice, scheduleSelectedFrameRefresh],
  )

  const removeSelected = useCallback((): boolean => {
    if (selection.current.length === 0) return false
    removeNodes([...selection.current])
    selection.current = []
    return true
  }, [removeNodes])

  const importSnapshot = useCallback(
    (document: SceneDocument) => {
      clearCanvas()
      if (document.zoomScale !== null) view.current = { ...view.current, zoom: clampZoom(document.zoomScale) }
      view.current = { ...view.current, x: document.viewOffsetX, y: document.viewOffsetY }
      applyView()
      for (const item of document.items) {
        const url = itemDisplayUrl(item, latest.current.urlDeps, 'document')
        if (url === null) continue
        addImageAsset(url, {
          sourcePath: item.assetPath,
          assetName: item.assetName,
          mediaType: item.mediaType,
          coverDataUrl: item.coverDataUrl,
          cropDataUrl: item.cropDataUrl,
          generating: item.generating,
          center: item.centered,
          x: item.x,
          y: item.y,
          scaleX: item.scaleX,
          scaleY: item.scaleY,
          autoSelect: false,
        })
      }
      requestAnimationFrame(scheduleSelectedFrameRefresh)
    },
    [addImageAsset, applyView, clearCanvas, scheduleSelectedFrameRefresh],
  )

  const findNodeByGeneratingTaskId = useCallback(
    (id: string) => nodes.current.find((node) => node.__generating?.childTaskId === id) ?? null,
    [],
  )

  const findNodeByPath = useCallback((path: string) => {
    const wanted = path.trim()
    return nodes.current.find((node) => node.__assetPath.trim() === wanted) ?? null
  }, [])

  const selectAssetByPath = useCallback(
    (path: string): boolean => {
      const node = findNodeByPath(path)
      if (!node) return false
      setSelection([node])
      return true
    },
    [findNodeByPath, setSelection],
  )

  // Shows another picture in the old frame: fitted inside it, centred.
  const replaceNodeUrl = useCallback(
    (node: AssetNode, url: string, onSettled?: () => void) => {
      const old = scaledRect(node)
      const frame = { x: old.x, y: old.y, width: Math.max(1, old.width), height: Math.max(1, old.height) }
      node.__cropDataUrl = undefined
      loadPicture(node, url, (ok) => {
        if (ok && node.width() > 0 && node.height() > 0) {
          const fit = fitIntoFrame(frame, { width: node.width(), height: node.height() })
          node.scale({ x: fit.scale, y: fit.scale })
          node.position({ x: fit.x, y: fit.y })
        }
        node.visible(true)
        scheduleSelectedFrameRefresh()
        onSettled?.()
      })
    },
    [scheduleSelectedFrameRefresh],
  )

  const restoreSelectedOriginalSize = useCallback((): boolean => {
    const node = selection.current.at(-1)
    if (!node) return false
    const natural = node.__originWidth && node.__originHeight ? { width: node.__originWidth, height: node.__originHeight } : null
    if (!natural || node.width() <= 0 || node.height() <= 0) return false
    const scale = originalSizeScale(natural, { width: node.width(), height: node.height() }, view.current.zoom)
    node.scale({ x: scale.scaleX, y: scale.scaleY })
    scheduleSelectedFrameRefresh()
    return true
  }, [scheduleSelectedFrameRefresh])

  const resetView = useCallback(() => {
    const rects = nodes.current.map(scaledRect)
    view.current = fitView(rects, viewSize())
    viewChanged()
     
  }, [viewChanged])

  const zoomBy = useCallback(
    (direction: 'in' | 'out') => {
      view.current = zoomStep(view.current, direction)
      viewChanged()
    },
    [viewChanged],
  )

  const getSelectedAssets = useCallback(
    (): SelectedAsset[] =>
      selection.current
        .filter((node) => node.__assetPath !== '')
        .map((node) => ({ assetPath: node.__assetPath, assetName: node.__assetName, mediaType: node.__mediaType })),
    [],
  )

  const hasNonDeletableGeneratingSelection = useCallback(
    () => selection.current.some((node) => isPlaceholderNode(node) && node.__generating?.status !== 'failed'),
    [],
  )

  const beginCornerResize = useCallback((corner: Corner, pointer: Point) => {
    const node = selection.current.at(-1)
    if (!node) return
    node.draggable(false)
    gesture.current = {
      kind: 'resize',
      node,
      start: {
        corner,
        pointer,
        frame: scaledRect(node),
        scaleX: node.scaleX(),
        scaleY: node.scaleY(),
        base: Math.max(node.width(), node.height(), 1),
      },
    }
  }, [])

  const updateCornerResize = useCallback(
    (pointer: Point) => {
      const current = gesture.current
      if (current?.kind !== 'resize') return
      const next = cornerResize(current.start, pointer)
      current.node.position({ x: next.x, y: next.y })
      current.node.scale({ x: next.scaleX, y: next.scaleY })
      scheduleSelectedFrameRefresh()
    },
    [scheduleSelectedFrameRefresh],
  )

  const endCornerResize = useCallback(() => {
    const current = gesture.current
    if (current?.kind !== 'resize') return
    gesture.current = null
    current.node.draggable(true)
    scheduleSelectedFrameRefresh()
    emit('interaction')
  }, [emit, scheduleSelectedFrameRefresh])

  const generatingTexts = () => latest.current.urlDeps.generatingTexts

  const addGeneratingPlaceholder = useCallback(
    (entry: { typeLabel: string; parentTaskId: string; childTaskId: string; frame?: CanvasFrame | null }) => {
      whenReady(() => {
        const count = nodes.current.filter((node) => node.__generating && isPlaceholderNode(node)).length
        const place = placeholderPlacement(entry.frame, count)
        addImageAsset(generatingPlaceholderImage(entry.typeLabel, generatingTexts()), {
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
    [addImageAsset, emit, whenReady],
  )

  // Scene-unit frame of the primary selection, for placeholders of what it starts.
  const getPlaceholderFrameForGenerating = useCallback((): CanvasFrame | null => {
    const node = selection.current.at(-1)
    if (!node) return null
    const frame = scaledRect(node)
    return frame.width > 0 && frame.height > 0 ? frame : null
  }, [])

  const getGeneratingItems = useCallback(
    () =>
      nodes.current
        .filter((node) => node.__generating && !['success', 'failed'].includes(node.__generating.status))
        .map((node) => ({
          childTaskId: node.__generating!.childTaskId,
          typeLabel: node.__generating!.typeLabel,
          parentTaskId: node.__generating!.parentTaskId,
        })),
    [],
  )

  const hitNode = useCallback((target: Konva.Node | null): AssetNode | null => {
    let current: Konva.Node | null = target
    for (let level = 0; current && level <= hitAncestorLimit; level += 1) {
      if (typeof (current as AssetNode).__assetPath === 'string' && (current as AssetNode).__assetPath) {
        return current as AssetNode
      }
      current = current.getParent()
    }
    return null
  }, [])

  // The item under a client point, for menus opened outside the engine.
  const nodeAtClientPoint = useCallback(
    (clientX: number, clientY: number): AssetNode | null => {
      const ready = engine.current
      const element = hostElement.current
      if (!ready || !element) return null
      const bounds = element.getBoundingClientRect()
      return hitNode(ready.stage.getIntersection({ x: clientX - bounds.left, y: clientY - bounds.top }))
    },
    [hitNode],
  )

  const canvasPoint = useCallback(
    (event: { clientX: number; clientY: number }): Point => {
      const bounds = hostElement.current?.getBoundingClientRect()
      return { x: event.clientX - (bounds?.left ?? 0), y: event.clientY - (bounds?.top ?? 0) }
    },
    [],
  )

  // The engine, its pointer handling and the window listeners.
  useEffect(() => {
    if (!host) return
    const stage = new Konva.Stage({ container: host, width: host.clientWidth, height: host.clientHeight })
    const layer = new Konva.Layer()
    const root = new Konva.Group()
    layer.add(root)
    stage.add(layer)
    engine.current = { stage, layer, root }
    host.style.backgroundColor = latest.current.background
    applyView()
    const pending = queue.current
    queue.current = []
    for (const run of pending) run()

    const resize = new ResizeObserver(() => {
      stage.size({ width: host.clientWidth, height: host.clientHeight })
      scheduleSelectedFrameRefresh()
    })
    resize.observe(host)

    stage.on('pointerdown', (event) => {
      const pointer = canvasPoint(event.evt)
      const native = event.evt as PointerEvent
      const hit = hitNode(event.target)
      if (native.button === 2) {
        if (gesture.current?.kind === 'pan') gesture.current = null
        if (!hit) setSelection([])
        else if (!(selection.current.length > 1 && selection.current.includes(hit))) setSelection([hit])
        hit?.draggable(false)
        return
      }
      if (native.button !== 0) return
      if (hit && hit.__mediaType === 'video' && !isPlaceholderNode(hit) && isOnPlayGlyph(hit.getClientRect({ skipStroke: true }), pointer)) {
        gesture.current = { kind: 'play', node: hit }
        return
      }
      if (latest.current.panMode) {
        gesture.current = { kind: 'pan', start: pointer, root: { x: view.current.x, y: view.current.y } }
        return
      }
      const additive = native.ctrlKey || native.metaKey
      if (!hit) {
        if (!additive) setSelection([])
        gesture.current = { kind: 'band', start: pointer, current: pointer }
        band.current = bandRect(pointer, pointer)
        scheduleSelectedFrameRefresh()
        return
      }
      const selected = selection.current
      if (additive) {
        setSelection(selected.includes(hit) ? selected.filter((node) => node !== hit) : [...selected, hit])
      } else if (selected.length > 1 && selected.includes(hit)) {
        gesture.current = {
          kind: 'group',
          start: pointer,
          origins: new Map(selected.map((node) => [node, { x: node.x(), y: node.y() }])),
        }
      } else {
        setSelection([hit])
      }
      hit.draggable(!additive && selection.current.length <= 1)
    })

    const onMove = (event: PointerEvent) => {
      const current = gesture.current
      if (!current) return
      const pointer = canvasPoint(event)
      if (current.kind === 'resize') updateCornerResize(pointer)
      else if (current.kind === 'pan') {
        view.current = { ...view.current, x: current.root.x + pointer.x - current.start.x, y: current.root.y + pointer.y - current.start.y }
        viewChanged()
      } else if (current.kind === 'group') {
        for (const [node, position] of groupDragPositions(current, pointer, view.current.zoom)) node.position(position)
        scheduleSelectedFrameRefresh()
      } else if (current.kind === 'band') {
        current.current = pointer
        const rect = bandRect(current.start, pointer)
        band.current = rect
        const hits = nodes.current.filter((node) => node.visible() && intersects(node.getClientRect({ skipStroke: true }), rect))
        setSelection(hits)
      }
    }

    const onUp = (event: PointerEvent) => {
      const current = gesture.current
      if (current?.kind === 'resize') {
        endCornerResize()
      } else {
        if (current?.kind === 'play' && !current.node.__disposed) {
          const frame = current.node.getClientRect({ skipStroke: true })
          if (isOnPlayGlyph(frame, canvasPoint(event))) latest.current.onPlay?.(current.node.__assetPath)
        }
        gesture.current = null
        band.current = null
        selection.current.at(-1)?.draggable(false)
        scheduleSelectedFrameRefresh()
        emit('interaction')
      }
    }

    const onWheel = (event: WheelEvent) => {
      event.preventDefault()
      if (event.ctrlKey || event.metaKey) view.current = wheelZoom(view.current, event.deltaY, canvasPoint(event))
      else view.current = wheelPan(view.current, event.deltaX, event.deltaY)
      viewChanged()
      if (wheelTimer.current) clearTimeout(wheelTimer.current)
      wheelTimer.current = setTimeout(() => emit('interaction'), wheelEndMs)
    }

    window.addEventListener('pointermove', onMove)
    window.addEventListener('pointerup', onUp)
    host.addEventListener('wheel', onWheel, { passive: false })
    return () => {
      window.removeEventListener('pointermove', onMove)
      window.removeEventListener('pointerup', onUp)
      host.removeEventListener('wheel', onWheel)
      resize.disconnect()
      if (wheelTimer.current) clearTimeout(wheelTimer.current)
      if (refreshFrame.current !== null) cancelAnimationFrame(refreshFrame.current)
      refreshFrame.current = null
      for (const node of nodes.current) node.__disposed = true
      nodes.current = []
      selection.current = []
      gesture.current = null
      engine.current = null
      stage.destroy()
    }
  }, [
    host,
    applyView,
    canvasPoint,
    emit,
    endCornerResize,
    hitNode,
    scheduleSelectedFrameRefresh,
    setSelection,
    updateCornerResize,
    viewChanged,
  ])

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
      removeSelected,
      removeNodes,
      exportSnapshot,
      importSnapshot,
      findNodeByGeneratingTaskId,
      findNodeByPath,
      selectAssetByPath,
      replaceNodeUrl,
      restoreSelectedOriginalSize,
      resetView,
      zoomIn: () => zoomBy('in'),
      zoomOut: () => zoomBy('out'),
      getSelectedAssetPath: () => selection.current.at(-1)?.__assetPath ?? '',
      getSelectedAssets,
      getSelectedNodes: () => [...selection.current],
      setSelection,
      hasNonDeletableGeneratingSelection,
      beginCornerResize,
      updateCornerResize,
      endCornerResize,
      scheduleSelectedFrameRefresh,
      addGeneratingPlaceholder,
      getPlaceholderFrameForGenerating,
      getGeneratingItems,
      hasGeneratingTask: (id: string) => findNodeByGeneratingTaskId(id) !== null,
      nodeAtClientPoint,
      emit,
      setLoaded,
      isLoaded: () => loaded.current,
      getView: () => ({ ...view.current }),
    }),
    [
      whenReady,
      addImageAsset,
      clearCanvas,
      removeSelected,
      removeNodes,
      exportSnapshot,
      importSnapshot,
      findNodeByGeneratingTaskId,
      findNodeByPath,
      selectAssetByPath,
      replaceNodeUrl,
      restoreSelectedOriginalSize,
      resetView,
      zoomBy,
      getSelectedAssets,
      setSelection,
      hasNonDeletableGeneratingSelection,
      beginCornerResize,
      updateCornerResize,
      endCornerResize,
      scheduleSelectedFrameRefresh,
      addGeneratingPlaceholder,
      getPlaceholderFrameForGenerating,
      getGeneratingItems,
      nodeAtClientPoint,
      emit,
      setLoaded,
    ],
  )

  return { hostRef: setHost, published, scene }
}

export type WorkspaceScene = ReturnType<typeof useWorkspaceCanvas>['scene']
