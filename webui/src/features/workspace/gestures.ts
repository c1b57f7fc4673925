// The canvas's pointer gestures as a pure machine: a press, moves and a
// release, read against the items as drawn, give the next selection and
// gesture and what changes in the scene (positions, a resize, the view).
import { cornerResize, type Corner, type CornerResizeStart, type Point, type Rect } from './geometry'
import { isOnPlayGlyph } from './playGlyph'

// The one mode the canvas is in.
export type ActiveTool = 'select' | 'pan' | 'brush' | 'crop'

export interface GroupDrag<K> {
  // Where the pointer went down, in view pixels.
  start: Point
  // Every dragged item's scene position at that moment.
  origins: ReadonlyMap<K, Point>
}

// Each item moves by the pointer's travel since the press, in scene units. The
// press point is the anchor, so however many moves arrive (or how few, when the
// browser coalesces them) the last one decides.
export function groupDragPositions<K>(drag: GroupDrag<K>, pointer: Point, zoom: number): Map<K, Point> {
  const dx = (pointer.x - drag.start.x) / zoom
  const dy = (pointer.y - drag.start.y) / zoom
  const next = new Map<K, Point>()
  for (const [key, origin] of drag.origins) next.set(key, { x: origin.x + dx, y: origin.y + dy })
  return next
}

// An item as the machine reads it.
export interface GestureItem {
  id: string
  // View pixels, as drawn.
  viewRect: Rect
  // Scene units: position, unscaled size and scale.
  x: number
  y: number
  width: number
  height: number
  scaleX: number
  scaleY: number
  shown: boolean
  // A video that shows its ▶.
  playable: boolean
}

export interface GestureScene {
  zoom: number
  // The view's offset, in view pixels.
  view: Point
  item(id: string): GestureItem | undefined
  // Bottom to top.
  all(): readonly GestureItem[]
}

export type Gesture =
  | { kind: 'pan'; start: Point; origin: Point }
  | { kind: 'band'; start: Point }
  | ({ kind: 'group' } & GroupDrag<string>)
  | { kind: 'drag'; id: string; start: Point; origin: Point; moving: boolean }
  | { kind: 'resize'; id: string; start: CornerResizeStart }
  | { kind: 'play'; id: string }

export interface GestureState {
  gesture: Gesture | null
  // Bottom of the list first; the last one is the primary item.
  selection: readonly string[]
  // The rubber band, in view pixels.
  band: Rect | null
}

export const idleGestures: GestureState = { gesture: null, selection: [], band: null }

export type GestureEvent =
  | { type: 'press'; button: number; point: Point; hit: string | null; additive: boolean; tool: ActiveTool }
  | { type: 'move'; point: Point }
  | { type: 'release'; point: Point }
  // A press on a corner handle of the primary item.
  | { type: 'resize'; corner: Corner; point: Point }

export interface GestureStep {
  state: GestureState
  positions?: ReadonlyMap<string, Point>
  resized?: { id: string; x: number; y: number; scaleX: number; scaleY: number }
  // The view's new offset.
  view?: Point
  // The video whose ▶ was clicked.
  play?: string
  // The gesture ended: the document is written.
  emit?: boolean
}

// View pixels a single item's press travels before it moves the item.
export const dragDistance = 3

export function bandRect(start: Point, current: Point): Rect {
  return {
    x: Math.min(start.x, current.x),
    y: Math.min(start.y, current.y),
    width: Math.abs(current.x - start.x),
    height: Math.abs(current.y - start.y),
  }
}

export const intersects = (a: Rect, b: Rect) =>
  a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height

function press(state: GestureState, event: Extract<GestureEvent, { type: 'press' }>, scene: GestureScene): GestureStep {
  const { point, hit } = event
  const { selection } = state
  if (event.button === 2) {
    const kept = hit !== null && selection.length > 1 && selection.includes(hit)
    const gesture = state.gesture?.kind === 'pan' ? null : state.gesture
    return { state: { ...state, gesture, selection: kept ? selection : hit === null ? [] : [hit] } }
  }
  if (event.button !== 0) return { state }
  const item = hit === null ? undefined : scene.item(hit)
  if (item?.playable && isOnPlayGlyph(item.viewRect, point)) return { state: { ...state, gesture: { kind: 'play', id: item.id } } }
  if (event.tool === 'pan') return { state: { ...state, gesture: { kind: 'pan', start: point, origin: scene.view } } }
  if (hit === null) {
    return {
      state: { gesture: { kind: 'band', start: point }, selection: event.additive ? selection : [], band: bandRect(point, point) },
    }
  }
  if (event.additive) {
    const toggled = selection.includes(hit) ? selection.filter((id) => id !== hit) : [...selection, hit]
    return { state: { ...state, gesture: null, selection: toggled } }
  }
  if (selection.length > 1 && selection.includes(hit)) {
    const origins = new Map<string, Point>()
    for (const id of selection) {
      const selected = scene.item(id)
      if (selected) origins.set(id, { x: selected.x, y: selected.y })
    }
    return { state: { ...state, gesture: { kind: 'group', start: point, origins } } }
  }
  const origin = item ? { x: item.x, y: item.y } : { x: 0, y: 0 }
  return { state: { ...state, gesture: { kind: 'drag', id: hit, start: point, origin, moving: false }, selection: [hit] } }
}

function move(state: GestureState, point: Point, scene: GestureScene): GestureStep {
  const gesture = state.gesture
  if (!gesture) return { state }
  switch (gesture.kind) {
    case 'resize': {
      const next = cornerResize(gesture.start, point)
      return { state, resized: { id: gesture.id, ...next } }
    }
    case 'pan':
      return { state, view: { x: gesture.origin.x + point.x - gesture.start.x, y: gesture.origin.y + point.y - gesture.start.y } }
    case 'group':
      return { state, positions: groupDragPositions(gesture, point, scene.zoom) }
    case 'drag': {
      const travel = Math.hypot(point.x - gesture.start.x, point.y - gesture.start.y)
      if (!gesture.moving && travel < dragDistance) return { state }
      const drag = { start: gesture.start, origins: new Map([[gesture.id, gesture.origin]]) }
      const moving = gesture.moving ? state : { ...state, gesture: { ...gesture, moving: true } }
      return { state: moving, positions: groupDragPositions(drag, point, scene.zoom) }
    }
    case 'band': {
      const band = bandRect(gesture.start, point)
      const selection = scene
        .all()
        .filter((item) => item.shown && intersects(item.viewRect, band))
        .map((item) => item.id)
      return { state: { ...state, band, selection } }
    }
    case 'play':
      return { state }
  }
}

function release(state: GestureState, point: Point, scene: GestureScene): GestureStep {
  const gesture = state.gesture
  const next = { ...state, gesture: null, band: null }
  if (gesture?.kind === 'play') {
    const item = scene.item(gesture.id)
    if (item && isOnPlayGlyph(item.viewRect, point)) return { state: next, play: item.id, emit: true }
  }
  return { state: next, emit: true }
}

function startResize(state: GestureState, event: Extract<GestureEvent, { type: 'resize' }>, scene: GestureScene): GestureStep {
  const id = state.selection.at(-1)
  const item = id === undefined ? undefined : scene.item(id)
  if (!item) return { state }
  const start: CornerResizeStart = {
    corner: event.corner,
    pointer: event.point,
    frame: { x: item.x, y: item.y, width: item.width * item.scaleX, height: item.height * item.scaleY },
    scaleX: item.scaleX,
    scaleY: item.scaleY,
    base: Math.max(item.width, item.height, 1),
  }
  return { state: { ...state, gesture: { kind: 'resize', id: item.id, start } } }
}

export function gestureStep(state: GestureState, event: GestureEvent, scene: GestureScene): GestureStep {
  switch (event.type) {
    case 'press':
      return press(state, event, scene)
    case 'move':
      return move(state, event.point, scene)
    case 'release':
      return release(state, event.point, scene)
    case 'resize':
      return startResize(state, event, scene)
  }
}
