// What is drawn over the selection: the masks of a group, and for one item
// its caption, its file's pixel size and the corner handles that resize it.
import type { ReactNode } from 'react'
import { frameStyle } from './CanvasVideos'
import type { Corner, Point } from './geometry'
import type { CanvasPublished } from './scenePublish'

export function SelectionMasks({ published }: { published: CanvasPublished }) {
  if (published.selectionCount <= 1) return null
  return published.selectedNodeFrames.map((rect, index) => <div key={index} className="workspace-selection-mask" style={frameStyle(rect)} />)
}

export function SelectionOverlay(props: {
  published: CanvasPublished
  // The corner handles are left out while another tool holds the item.
  handles: boolean
  // A press on a handle, in canvas pixels.
  onResize(corner: Corner, point: Point): void
  canvasPoint(event: React.PointerEvent): Point
  // Tools drawn over the single selected item.
  children?: ReactNode
}) {
  const { published } = props
  const frame = published.selectedFrame
  const handle = (corner: Corner, x: number, y: number) =>
    props.handles && (
      <span
        key={corner}
        className={`workspace-handle workspace-handle-${corner}`}
        style={{ left: x, top: y }}
        onPointerDown={(event) => {
          if (event.button !== 0) return
          event.stopPropagation()
          props.onResize(corner, props.canvasPoint(event))
        }}
      />
    )
  if (published.selectionCount !== 1 || !frame) return null
  return (
    <>
      <div
        className="workspace-caption"
        title={published.selectedLabel}
        style={{ left: frame.x, top: frame.y - 10, maxWidth: Math.max(0, frame.width) }}
      >
        {published.selectedLabel}
      </div>
      {!published.selectedIsPlaceholder && published.selectedOriginalSize && (
        <div className="workspace-pixel-size" style={{ left: frame.x + frame.width, top: frame.y + frame.height }}>
          {published.selectedOriginalSize.width} x {published.selectedOriginalSize.height}
        </div>
      )}
      {handle('tl', frame.x, frame.y)}
      {handle('tr', frame.x + frame.width, frame.y)}
      {handle('bl', frame.x, frame.y + frame.height)}
      {handle('br', frame.x + frame.width, frame.y + frame.height)}
      {props.children}
    </>
  )
}
