// The drawing engine's view of the items: one image node per item id, set
// from its record, in the records' order. The nodes hold no item data. Only
// the items in the drawn area (the view's part of the scene) are drawn.
import type Konva from 'konva/lib/Core'
import { Image as KonvaImage } from 'konva/lib/shapes/Image'
import { isPlainVideo, scaledRect, type CanvasItem } from './canvasItems'
import type { Point, Rect } from './geometry'
import { intersects } from './gestures'
import { drawPlayGlyph } from './playGlyph'

const selectionStroke = '#7c3aed'
const selectionStrokeWidth = 3
// View pixels around an item that its selection stroke may cover.
export const strokeMargin = 4

// The same rectangle with a non-negative width and height.
const upright = (rect: Rect): Rect => ({
  x: Math.min(rect.x, rect.x + rect.width),
  y: Math.min(rect.y, rect.y + rect.height),
  width: Math.abs(rect.width),
  height: Math.abs(rect.height),
})

export class SceneNodes {
  // In drawing order.
  private nodes = new Map<string, KonvaImage>()
  // Scene units; null draws every item.
  private area: Rect | null = null

  constructor(
    private readonly root: Konva.Group,
    private readonly itemOf: (id: string) => CanvasItem | undefined,
  ) {}

  // A node for a new item, on top of the others.
  create(item: CanvasItem): void {
    const node = new KonvaImage({ image: undefined, draggable: false, visible: item.shown })
    // A video's ▶ is drawn with its picture, so items above it cover it.
    node.sceneFunc((context) => {
      node._sceneFunc(context)
      const current = this.itemOf(item.id)
      if (current && isPlainVideo(current)) drawPlayGlyph(context, node.width(), node.height(), node.getAbsoluteScale().x)
    })
    this.nodes.set(item.id, node)
    this.root.add(node)
    this.sync(item)
  }

  sync(item: CanvasItem): void {
    const node = this.nodes.get(item.id)
    if (!node) return
    node.position({ x: item.x, y: item.y })
    node.scale({ x: item.scaleX, y: item.scaleY })
    node.size({ width: item.width, height: item.height })
    this.show(node, item)
  }

  // Items join and leave the drawing as the area moves over them.
  setDrawnArea(area: Rect | null): void {
    this.area = area
    for (const [id, node] of this.nodes) {
      const item = this.itemOf(id)
      if (item) this.show(node, item)
    }
  }

  private show(node: KonvaImage, item: CanvasItem): void {
    const drawn = item.shown && (this.area === null || intersects(upright(scaledRect(item)), this.area))
    if (node.visible() !== drawn) node.visible(drawn)
  }

  setPicture(id: string, picture: HTMLImageElement): void {
    this.nodes.get(id)?.image(picture)
  }

  remove(ids: Iterable<string>): void {
    for (const id of ids) {
      const node = this.nodes.get(id)
      if (!node) continue
      this.nodes.delete(id)
      node.destroy()
    }
  }

  clear(): void {
    this.nodes.clear()
    this.root.destroyChildren()
  }

  setSelected(previous: readonly string[], next: readonly string[]): void {
    for (const id of previous) if (!next.includes(id)) this.nodes.get(id)?.strokeEnabled(false)
    for (const id of next) {
      const node = this.nodes.get(id)
      if (!node) continue
      node.stroke(selectionStroke)
      node.strokeWidth(selectionStrokeWidth)
      node.strokeScaleEnabled(false)
      node.strokeEnabled(true)
    }
  }

  // The top item drawn under a view point: its picture's rectangle, with the
  // selection stroke's outer half around a selected one.
  idAt(point: Point): string | null {
    const drawn = [...this.nodes].filter(([, node]) => node.visible())
    for (let index = drawn.length - 1; index >= 0; index -= 1) {
      const [id, node] = drawn[index]
      const rect = node.getClientRect({ skipStroke: true })
      const around = node.hasStroke() ? selectionStrokeWidth / 2 : 0
      const inside = (start: number, length: number, at: number) => at >= start - around && at <= start + length + around
      if (inside(rect.x, rect.width, point.x) && inside(rect.y, rect.height, point.y)) return id
    }
    return null
  }

  // View pixels, as drawn.
  viewRect(id: string): Rect | null {
    return this.nodes.get(id)?.getClientRect({ skipStroke: true }) ?? null
  }
}

// Loads a picture; `settled` gets it, or null when it cannot be shown.
export function loadPicture(url: string, settled: (picture: HTMLImageElement | null) => void): void {
  const image = new window.Image()
  image.onload = () => settled(image)
  image.onerror = () => settled(null)
  image.src = url
}
