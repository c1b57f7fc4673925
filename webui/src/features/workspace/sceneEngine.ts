// The drawing engine mounted in the canvas element: the stage, its layer with
// the grid under the root group the view moves, sized with the element, and
// the pointer and wheel events that reach the canvas (moves and releases
// anywhere in the window). The layer draws no hit regions and reads no pixels
// back: what lies under a point is the items' geometry (SceneNodes.idAt).
import Konva from 'konva/lib/Core'
import type { Context } from 'konva/lib/Context'

export interface GridPlacement {
  // View pixels between lines, and the first line's offset.
  size: number
  offsetX: number
  offsetY: number
}

const gridColour = 'rgba(148, 163, 184, 0.08)'

// Lines one pixel wide, the columns and the rows each filled as one path
// (where they cross, both tint the pixel); finer than a pixel, a full tint.
function drawGrid(context: Context, grid: GridPlacement, width: number, height: number): void {
  const first = (offset: number) => offset - grid.size * Math.ceil(offset / grid.size)
  context.setAttr('fillStyle', gridColour)
  context.beginPath()
  if (grid.size <= 1) context.rect(0, 0, width, height)
  else for (let x = first(grid.offsetX); x < width; x += grid.size) context.rect(x, 0, 1, height)
  context.fill()
  context.beginPath()
  if (grid.size <= 1) context.rect(0, 0, width, height)
  else for (let y = first(grid.offsetY); y < height; y += grid.size) context.rect(0, y, width, 1)
  context.fill()
}

export interface SceneEngine {
  stage: Konva.Stage
  layer: Konva.Layer
  root: Konva.Group
  setGrid(grid: GridPlacement): void
  dispose(): void
}

export function mountSceneEngine(
  host: HTMLDivElement,
  on: {
    press(event: PointerEvent): void
    move(event: PointerEvent): void
    release(event: PointerEvent): void
    wheel(event: WheelEvent): void
    resized(): void
  },
): SceneEngine {
  const stage = new Konva.Stage({ container: host, width: host.clientWidth, height: host.clientHeight })
  // The view's motion transforms the drawn picture about the canvas corner.
  stage.content.style.transformOrigin = '0 0'
  const layer = new Konva.Layer({ listening: false })
  const root = new Konva.Group()
  let grid: GridPlacement | null = null
  const gridShape = new Konva.Shape({
    listening: false,
    sceneFunc: (context) => {
      if (grid) drawGrid(context, grid, stage.width(), stage.height())
    },
  })
  layer.add(gridShape, root)
  stage.add(layer)
  const resize = new ResizeObserver(() => {
    stage.size({ width: host.clientWidth, height: host.clientHeight })
    on.resized()
  })
  resize.observe(host)
  // Taken before the engine sees them.
  const press = (event: PointerEvent) => on.press(event)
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
    setGrid: (next) => {
      grid = next
      layer.batchDraw()
    },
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
