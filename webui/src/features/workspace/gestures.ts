// Pointer gestures on the canvas as pure steps over plain positions.
import type { Point } from './geometry'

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
