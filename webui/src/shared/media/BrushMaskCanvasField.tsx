import { Eraser, ImageUp } from 'lucide-react'
import { useEffect, useRef, useState, type PointerEvent } from 'react'
import { useTranslation } from 'react-i18next'
import { toast } from 'sonner'
import { toAssetUrl } from '../ipc'
import type { TaskFormField } from '../ipc/types'
import { browserMaskDeps, drawPolyline } from './browserMask'
import { isBrushMaskComplete, parseBrushMaskValue, serializeBrushMaskValue } from './brushMaskValue'
import { brushColor, hexToRgba } from './colorPalette'
import {
  brushStrokeWidth,
  defaultImageExtensions,
  effectiveMaxFileSize,
  exportBrushMask,
  formatByteSize,
  normalizeExtensions,
  parentDirOf,
  type Stroke,
  type StrokePoint,
} from './mediaFiles'
import { errorMessageOf, pickAndValidateFiles } from './pickFiles'

interface Props {
  field: TaskFormField
  value: unknown
  onChange: (value: string) => void
}

const brushOpacity = 0.45
const initialBrushSize = 28
const paintingSide = 240

function cursorFor(size: number): string {
  const radius = Math.max(2, Math.round(size / 2))
  const box = radius * 2 + 4
  const svg = `<svg xmlns="http://www.w3.org/2000/svg" width="${box}" height="${box}"><circle cx="${box / 2}" cy="${box / 2}" r="${radius}" fill="${hexToRgba(brushColor, Math.max(0.2, brushOpacity))}" stroke="rgba(255,255,255,0.85)" stroke-width="1.5"/></svg>`
  return `url("data:image/svg+xml,${encodeURIComponent(svg)}") ${box / 2} ${box / 2}, crosshair`
}

export function BrushMaskCanvasField({ field, value, onChange }: Props) {
  const { t } = useTranslation()
  const extensions = normalizeExtensions(field.fileExt) ?? defaultImageExtensions
  const maxSize = effectiveMaxFileSize(field.maxFileSize)
  const parsed = parseBrushMaskValue(value)
  const image = parsed?.sourceImage
  const [strokes, setStrokes] = useState<Stroke[]>([])
  const [drawing, setDrawing] = useState<StrokePoint[] | null>(null)
  const [brushSize, setBrushSize] = useState(initialBrushSize)
  const [exporting, setExporting] = useState(false)
  const area = useRef<HTMLDivElement>(null)
  const overlay = useRef<HTMLCanvasElement>(null)

  useEffect(() => {
    const canvas = overlay.current
    const box = area.current?.getBoundingClientRect()
    if (!canvas || !box) return
    canvas.width = Math.max(1, Math.round(box.width))
    canvas.height = Math.max(1, Math.round(box.height))
    const context = canvas.getContext('2d')
    if (!context) return
    context.clearRect(0, 0, canvas.width, canvas.height)
    const side = Math.min(canvas.width, canvas.height)
    const all = drawing ? [...strokes, { points: drawing, size: brushSize / paintingSide }] : strokes
    for (const stroke of all) {
      if (stroke.points.length < 2) continue
      const points = stroke.points.map((p) => ({ x: p.x * canvas.width, y: p.y * canvas.height }))
      drawPolyline(context, points, brushStrokeWidth(stroke.size, side), hexToRgba(brushColor, brushOpacity))
    }
  }, [strokes, drawing, brushSize, image])

  async function importImage() {
    try {
      const result = await pickAndValidateFiles(
        { multiple: false, filterName: t('task.brushMask.imagesFilter'), extensions },
        maxSize,
      )
      if (!result) return
      const accepted = result.accepted[0]
      if (!accepted) {
        toast.warning(t('task.brushMask.noMatchingImages'))
        return
      }
      setStrokes([])
      onChange(serializeBrushMaskValue(accepted.path, ''))
    } catch (error) {
      toast.error(errorMessageOf(error) ?? t('task.brushMask.importFailed'))
    }
  }

  async function exportMask(source: string, next: Stroke[]) {
    if (next.length === 0) {
      onChange(serializeBrushMaskValue(source, ''))
      return
    }
    setExporting(true)
    try {
      const mask = await exportBrushMask(source, next, parentDirOf(source), browserMaskDeps)
      onChange(serializeBrushMaskValue(source, mask ?? ''))
    } catch (error) {
      toast.error(errorMessageOf(error) ?? t('task.brushMask.exportMaskFailed'))
    } finally {
      setExporting(false)
    }
  }

  function positionOf(event: PointerEvent<HTMLDivElement>): StrokePoint | undefined {
    const box = event.currentTarget.getBoundingClientRect()
    if (!(box.width > 0) || !(box.height > 0)) return undefined
    const x = (event.clientX - box.left) / box.width
    const y = (event.clientY - box.top) / box.height
    return x >= 0 && x <= 1 && y >= 0 && y <= 1 ? { x, y } : undefined
  }

  function endStroke() {
    if (!drawing || !image) return
    const finished = drawing
    setDrawing(null)
    if (finished.length < 2) return
    const next = [...strokes, { points: finished, size: brushSize / paintingSide }]
    setStrokes(next)
    void exportMask(image, next)
  }

  const complete = isBrushMaskComplete(parsed)
  const status = exporting ? t('task.brushMask.exportingMask') : complete ? t('task.brushMask.maskReady') : t('task.brushMask.paintHint')
  return (
    <div className="brush-mask">
      <p className="hint">
        {t('task.brushMask.hint', {
          formats: extensions.map((e) => `.${e}`).join('、'),
          size: formatByteSize(maxSize),
        })}
      </p>
      <div className="button-row">
        <button type="button" className="button" onClick={() => void importImage()}>
          <ImageUp size={14} aria-hidden />
          {image ? t('task.brushMask.replaceImage') : t('task.brushMask.importImage')}
        </button>
        <button
          type="button"
          className="button"
          disabled={strokes.length === 0 && !exporting}
          onClick={() => {
            setStrokes([])
            if (image) onChange(serializeBrushMaskValue(image, ''))
          }}
        >
          <Eraser size={14} aria-hidden />
          {t('task.brushMask.clearStrokes')}
        </button>
        <label className="slider">
          {t('task.brushMask.brushSize')}
          <input
            type="range"
            min={4}
            max={120}
            value={brushSize}
            onChange={(event) => setBrushSize(Number(event.target.value))}
          />
          <span>{brushSize}px</span>
        </label>
      </div>
      <div
        ref={area}
        className="painting-area"
        style={{ width: 320, height: paintingSide, cursor: image ? cursorFor(brushSize) : undefined }}
        onPointerDown={(event) => {
          if (!image) return
          const point = positionOf(event)
          if (!point) return
          event.currentTarget.setPointerCapture?.(event.pointerId)
          setDrawing([point])
        }}
        onPointerMove={(event) => {
          if (!drawing) return
          const point = positionOf(event)
          const last = drawing[drawing.length - 1]
          if (point && (point.x !== last.x || point.y !== last.y)) setDrawing([...drawing, point])
        }}
        onPointerUp={endStroke}
        onPointerCancel={endStroke}
        onPointerLeave={endStroke}
      >
        {image ? (
          <>
            <img src={toAssetUrl(image)} alt={image} draggable={false} />
            <canvas ref={overlay} className="painting-overlay" />
          </>
        ) : (
          <button type="button" className="button" onClick={() => void importImage()}>
            {t('task.brushMask.importModelImage')}
          </button>
        )}
      </div>
      {image && <p className="hint">{status}</p>}
    </div>
  )
}
