// The drawing engine mounted in the canvas element: the stage, its layer and
// the root group the view moves, sized with the element, and the pointer and
// wheel events that reach the canvas (moves and releases anywhere in the window).
import Konva from 'konva/lib/Core'

export interface SceneEngine {
  stage: Konva.Stage
  layer: Konva.Layer
  root: Konva.Group
  // While the view moves the items draw no hit regions; they are drawn again
  // when it settles, or at once before anything asks what lies under a point.
  viewMoving(): void
  viewSettled(): void
  ensureHits(): void
  dispose(): void
}

export function mountSceneEngine(
  host: HTMLDivElement,
  on: {
    // A press on the stage; `target` is the shape hit, or the stage.
    press(event: PointerEvent, target: Konva.Node): void
    move(event: PointerEvent): void
    release(event: PointerEvent): void
    wheel(event: WheelEvent): void
    resized(): void
  },
): SceneEngine {
  const stage = new Konva.Stage({ container: host, width: host.clientWidth, height: host.clientHeight })
  const layer = new Konva.Layer()
  const root = new Konva.Group()
  layer.add(root)
  stage.add(layer)
  const resize = new ResizeObserver(() => {
    stage.size({ width: host.clientWidth, height: host.clientHeight })
    on.resized()
  })
  resize.observe(host)
  const ensureHits = () => {
    if (root.listening()) return
    root.listening(true)
    layer.drawHit()
  }
  stage.on('pointerdown', (event) => on.press(event.evt as PointerEvent, event.target))
  // Taken before the engine sees them: a press finds the hit regions drawn,
  // and the wheel reads no pixels back to find a shape for it.
  const press = () => ensureHits()
  const wheel = (event: WheelEvent) => {
    event.preventDefault()
    event.stopPropagation()
    on.wheel(event)
  }
  window.addEventListener('pointermove', on.move)
  window.addEventListener('pointerup', on.release)
  host.addEventListener('pointerdown', press, { capture: true })
  host.addEventListener('wheel', wheel, { capture: true, passive: false })
  return {
    stage,
    layer,
    root,
    viewMoving: () => {
      if (root.listening()) root.listening(false)
    },
    viewSettled: () => {
      if (!root.listening()) root.listening(true)
    },
    ensureHits,
    dispose() {
      window.removeEventListener('pointermove', on.move)
      window.removeEventListener('pointerup', on.release)
      host.removeEventListener('pointerdown', press, { capture: true })
      host.removeEventListener('wheel', wheel, { capture: true })
      resize.disconnect()
      stage.destroy()
    },
  }
}
