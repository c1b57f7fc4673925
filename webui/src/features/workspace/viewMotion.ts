// A view moved by the wheel without redrawing: what was drawn for one view
// (the drawn view) is shown for another (the live view) by one transform of
// the drawn picture, until the motion settles and the live view is drawn.
import type { Point } from './geometry'
import type { SceneView } from './sceneDocument'

// A view point q of the drawn picture shows at scale · q + (x, y).
export interface ViewTransform {
  scale: number
  x: number
  y: number
}

export const identityTransform: ViewTransform = { scale: 1, x: 0, y: 0 }

// Scene point p is drawn at drawn.x + drawn.zoom · p and belongs at
// live.x + live.zoom · p.
export function motionTransform(drawn: SceneView, live: SceneView): ViewTransform {
  const scale = live.zoom / drawn.zoom
  return { scale, x: live.x - scale * drawn.x, y: live.y - scale * drawn.y }
}

export function applyTransform(transform: ViewTransform, point: Point): Point {
  return { x: transform.scale * point.x + transform.x, y: transform.scale * point.y + transform.y }
}

export const cssTransform = (transform: ViewTransform) =>
  transform.scale === 1 && transform.x === 0 && transform.y === 0 ? '' : `translate(${transform.x}px, ${transform.y}px) scale(${transform.scale})`

export interface ViewMotion {
  // The view the picture was drawn for; null while nothing moves.
  drawn: SceneView | null
  live: SceneView
}

export const restingMotion = (view: SceneView): ViewMotion => ({ drawn: null, live: view })

// The live view becomes `next`; the first move keeps the view drawn before it.
export function moveView(motion: ViewMotion, next: SceneView): ViewMotion {
  return { drawn: motion.drawn ?? motion.live, live: next }
}

export const currentTransform = (motion: ViewMotion): ViewTransform =>
  motion.drawn === null ? identityTransform : motionTransform(motion.drawn, motion.live)

// The live view is drawn; nothing is transformed any more.
export const settleMotion = (motion: ViewMotion): ViewMotion => restingMotion(motion.live)

// One canvas's motion: its transform shown on the drawn picture and on the
// overlays over it, and the timer that ends a wheel's run of steps.
export class WheelMotion {
  private state: ViewMotion
  private timer: ReturnType<typeof setTimeout> | null = null

  constructor(
    view: SceneView,
    private readonly elements: () => readonly (HTMLElement | null | undefined)[],
  ) {
    this.state = restingMotion(view)
  }

  view(): SceneView {
    return this.state.live
  }

  moving(): boolean {
    return this.state.drawn !== null
  }

  // The view drawn now: the live one once settled.
  drawnView(): SceneView {
    return this.state.drawn ?? this.state.live
  }

  // A change drawn by the next settle.
  set(view: SceneView): void {
    this.state = { ...this.state, live: view }
  }

  // A wheel step: `settled` runs once no step came for `settleMs`.
  move(view: SceneView, settled: () => void, settleMs: number): void {
    this.state = moveView(this.state, view)
    this.show()
    this.stopTimer()
    this.timer = setTimeout(settled, settleMs)
  }

  // True when the live view had not been drawn.
  settle(): boolean {
    this.stopTimer()
    const moved = this.moving()
    this.state = settleMotion(this.state)
    return moved
  }

  show(): void {
    const transform = cssTransform(currentTransform(this.state))
    for (const element of this.elements()) {
      if (!element) continue
      element.style.transform = transform
      element.style.willChange = this.moving() ? 'transform' : ''
    }
  }

  private stopTimer(): void {
    if (this.timer !== null) clearTimeout(this.timer)
    this.timer = null
  }
}
