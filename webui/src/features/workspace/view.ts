// The canvas view: a zoom and the root translation in view pixels, so that a
// scene point p is drawn at translation + zoom · p.
import type { Point, Rect } from './geometry'
import { clampZoom, type SceneView } from './sceneDocument'

const wheelStep = 1.02
const buttonStep = 1.1
const fitMargin = 80
const gridSpacing = 20

export function sceneToView(view: SceneView, point: Point): Point {
  return { x: view.x + view.zoom * point.x, y: view.y + view.zoom * point.y }
}

export function viewToScene(view: SceneView, point: Point): Point {
  return { x: (point.x - view.x) / view.zoom, y: (point.y - view.y) / view.zoom }
}

// The scene point under the pointer stays where it is.
export function wheelZoom(view: SceneView, deltaY: number, pointer: Point): SceneView {
  const zoom = clampZoom(deltaY < 0 ? view.zoom * wheelStep : view.zoom / wheelStep)
  return {
    zoom,
    x: pointer.x - ((pointer.x - view.x) / view.zoom) * zoom,
    y: pointer.y - ((pointer.y - view.y) / view.zoom) * zoom,
  }
}

export function wheelPan(view: SceneView, deltaX: number, deltaY: number): SceneView {
  return { zoom: view.zoom, x: view.x - deltaX, y: view.y - deltaY }
}

// The translation stays, so the scene origin keeps its place on screen.
export function zoomStep(view: SceneView, direction: 'in' | 'out'): SceneView {
  const zoom = direction === 'in' ? view.zoom * buttonStep : view.zoom / buttonStep
  return { ...view, zoom: clampZoom(zoom) }
}

const isPlaced = (item: Rect) =>
  [item.x, item.y, item.width, item.height].every(Number.isFinite) && item.width > 0 && item.height > 0

// Centres the bounding box of every placed item with an 80-pixel margin in all.
export function fitView(items: readonly Rect[], viewport: { width: number; height: number }): SceneView {
  const placed = items.filter(isPlaced)
  if (placed.length === 0) return { zoom: 1, x: 0, y: 0 }
  const left = Math.min(...placed.map((item) => item.x))
  const top = Math.min(...placed.map((item) => item.y))
  const right = Math.max(...placed.map((item) => item.x + item.width))
  const bottom = Math.max(...placed.map((item) => item.y + item.height))
  const width = Math.max(1, right - left)
  const height = Math.max(1, bottom - top)
  const zoom = clampZoom(Math.min((viewport.width - fitMargin) / width, (viewport.height - fitMargin) / height))
  return {
    zoom,
    x: viewport.width / 2 - ((left + right) / 2) * zoom,
    y: viewport.height / 2 - ((top + bottom) / 2) * zoom,
  }
}

// The part of the scene a viewport of `size` view pixels shows, `margin` view
// pixels wider on every side (for what is drawn around an item); null while
// the viewport has no size.
export function visibleSceneArea(view: SceneView, size: { width: number; height: number }, margin: number): Rect | null {
  if (size.width <= 0 || size.height <= 0) return null
  const corner = viewToScene(view, { x: 0, y: 0 })
  const around = margin / view.zoom
  return { x: corner.x - around, y: corner.y - around, width: size.width / view.zoom + 2 * around, height: size.height / view.zoom + 2 * around }
}

// Grid lines every 20 scene units, shifted with the scene.
export function gridBackground(view: SceneView): { size: number; offsetX: number; offsetY: number } {
  const size = gridSpacing * view.zoom
  const wrap = (value: number) => ((value % size) + size) % size
  return { size, offsetX: wrap(view.x), offsetY: wrap(view.y) }
}
