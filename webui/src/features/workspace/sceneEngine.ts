// The drawing engine mounted in the canvas element: the stage, its layer and
// the root group the view moves, sized with the element, and the pointer and
// wheel events that reach the canvas (moves and releases anywhere in the window).
import Konva from 'konva/lib/Core'

export interface SceneEngine {
  stage: Konva.Stage
  layer: Konva.Layer
  root: Konva.Group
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
  stage.on('pointerdown', (event) => on.press(event.evt as PointerEvent, event.target))
  const wheel = (event: WheelEvent) => {
    event.preventDefault()
    on.wheel(event)
  }
  window.addEventListener('pointermove', on.move)
  window.addEventListener('pointerup', on.release)
  host.addEventListener('wheel', wheel, { passive: false })
  return {
    stage,
    layer,
    root,
    dispose() {
      window.removeEventListener('pointermove', on.move)
      window.removeEventListener('pointerup', on.release)
      host.removeEventListener('wheel', wheel)
      resize.disconnect()
      stage.destroy()
    },
  }
}
