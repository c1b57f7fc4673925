// What the canvas tells React about its scene after a change: the selection's
// frames and facts, the videos and the placeholders, in view pixels.
import { isPlaceholder, originalSize, type CanvasItem } from './canvasItems'
import type { Rect } from './geometry'
import { intersects } from './gestures'
import { playGlyphSquare } from './playGlyph'
import type { MediaType } from './sceneDocument'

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

export const emptyPublished: CanvasPublished = {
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

export function unionOf(rects: readonly Rect[]): Rect | null {
  if (rects.length === 0) return null
  const left = Math.min(...rects.map((r) => r.x))
  const top = Math.min(...rects.map((r) => r.y))
  const right = Math.max(...rects.map((r) => r.x + r.width))
  const bottom = Math.max(...rects.map((r) => r.y + r.height))
  return { x: left, y: top, width: right - left, height: bottom - top }
}

const noRect: Rect = { x: 0, y: 0, width: 0, height: 0 }

export function publishScene(scene: {
  // Bottom to top.
  items: readonly CanvasItem[]
  rectOf: (id: string) => Rect | null
  selection: readonly string[]
  band: Rect | null
}): CanvasPublished {
  const byId = new Map(scene.items.map((item) => [item.id, item]))
  // Only the items something is drawn for are measured, each once.
  const measured = new Map<string, Rect>()
  const rect = (id: string) => {
    let found = measured.get(id)
    if (!found) measured.set(id, (found = scene.rectOf(id) ?? noRect))
    return found
  }
  const selected = scene.selection.filter((id) => byId.has(id))
  const primary = selected.length > 0 ? byId.get(selected[selected.length - 1]) : undefined
  const selectedNodeFrames = selected.map(rect)
  const next: CanvasPublished = {
    selectedFrame: selected.length === 1 && primary ? rect(primary.id) : unionOf(selectedNodeFrames),
    selectedNodeFrames,
    selectionCount: selected.length,
    selectedLabel: primary?.assetName ?? '',
    selectedAssetPath: primary?.assetPath ?? '',
    selectedMediaType: primary?.mediaType ?? '',
    selectedIsPlaceholder: primary ? isPlaceholder(primary) : false,
    selectedOriginalSize: primary ? originalSize(primary) : null,
    selectionRect: scene.band,
    videoFrames: [],
    generatingFrames: [],
  }
  scene.items.forEach((item, index) => {
    if (item.generating && isPlaceholder(item)) {
      const { childTaskId, typeLabel, status } = item.generating
      next.generatingFrames.push({ childTaskId, typeLabel, status: status || 'pending', frame: rect(item.id) })
    } else if (item.mediaType === 'video') {
      const frame = rect(item.id)
      const glyph = playGlyphSquare(frame)
      const covered = scene.items.slice(index + 1).some((above) => above.shown && intersects(rect(above.id), glyph))
      next.videoFrames.push({ assetPath: item.assetPath, frame, playButton: !covered })
    }
  })
  return next
}
