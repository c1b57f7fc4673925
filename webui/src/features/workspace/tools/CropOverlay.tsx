// The crop tool of a selected image: the frame drawn over it, its controls,
// and the cut-out written beside the product's files and added to the canvas.
import { useCallback, useEffect, useRef, useState, type ReactNode } from 'react'
import { useTranslation } from 'react-i18next'
import { toast } from 'sonner'
import { ipc, toAssetUrl } from '../../../shared/ipc'
import { errorMessageOf } from '../../../shared/media/pickFiles'
import type { Rect } from '../geometry'
import { fileNameOf } from '../sceneDocument'
import type { CanvasPublished } from '../scenePublish'
import type { WorkspaceScene } from '../useWorkspaceCanvas'
import type { WorkspaceProduct } from '../workspaceProduct'
import './mediaTools.css'
import {
  carryCropFrame,
  cropFrameFromPixels,
  cropOutputPath,
  cropRatios,
  dragCropFrame,
  fitCropRatio,
  initialCropFrame,
  planCrop,
  type CropDrag,
  type CropDragMode,
  type CropRatio,
} from './cropGeometry'

const texts = 'productWorkspace.mediaTools.'
const corners = ['tl', 'tr', 'bl', 'br'] as const

export interface CropToolArgs {
  scene: WorkspaceScene
  published: CanvasPublished
  product: WorkspaceProduct
  // Whether the crop is the canvas's active tool.
  active: boolean
  onActiveChange(active: boolean): void
}

export interface CropTool {
  enter(): void
  leave(): void
  // Drawn in the canvas overlays while the tool is on.
  overlay: ReactNode
}

const frameStyle = (rect: Rect) => ({ left: rect.x, top: rect.y, width: rect.width, height: rect.height })

const sameRect = (a: Rect, b: Rect) => a.x === b.x && a.y === b.y && a.width === b.width && a.height === b.height

type Field = 'width' | 'height'

export function useCropTool({ scene, published, product, active, onActiveChange }: CropToolArgs): CropTool {
  const { t } = useTranslation()
  const activeChange = useRef(onActiveChange)
  activeChange.current = onActiveChange
  const [frame, setFrame] = useState<Rect | null>(null)
  const [ratio, setRatio] = useState<CropRatio>('free')
  const [inputs, setInputs] = useState<Record<Field, string>>({ width: '', height: '' })
  const [focused, setFocused] = useState<Field | null>(null)
  const [applying, setApplying] = useState(false)
  const target = useRef('')
  const lastSelection = useRef<Rect | null>(null)
  const drag = useRef<CropDrag | null>(null)

  const selection = published.selectedFrame
  const croppable =
    published.selectionCount === 1 && published.selectedMediaType === 'image' && !published.selectedIsPlaceholder && selection !== null

  const leave = useCallback(() => {
    activeChange.current(false)
    setFrame(null)
    setRatio('free')
    setInputs({ width: '', height: '' })
    setFocused(null)
    drag.current = null
    lastSelection.current = null
  }, [])

  const enter = useCallback(() => {
    if (!croppable || !selection) {
      toast.error(t(`${texts}crop.selectImage`))
      return
    }
    target.current = published.selectedAssetPath
    lastSelection.current = selection
    setFrame(initialCropFrame(selection))
    setRatio('free')
    setInputs({ width: '', height: '' })
    activeChange.current(true)
  }, [croppable, published.selectedAssetPath, selection, t])

  // Another item, no item or no image ends the tool; a moved or zoomed
  // selection carries the frame along.
  useEffect(() => {
    if (!active) return
    if (!croppable || !selection || published.selectedAssetPath !== target.current) {
      leave()
      return
    }
    const previous = lastSelection.current
    if (previous && !sameRect(previous, selection)) {
      lastSelection.current = selection
      setFrame((current) => (current ? carryCropFrame(current, previous, selection) : current))
    }
  }, [active, croppable, leave, published.selectedAssetPath, selection])

  useEffect(() => {
    if (!active) return
    const onMove = (event: PointerEvent) => {
      const current = drag.current
      if (!current) return
      setFrame(dragCropFrame(current, { x: event.clientX, y: event.clientY }, ratio))
    }
    const onUp = () => {
      drag.current = null
    }
    window.addEventListener('pointermove', onMove)
    window.addEventListener('pointerup', onUp)
    return () => {
      window.removeEventListener('pointermove', onMove)
      window.removeEventListener('pointerup', onUp)
    }
  }, [active, ratio])

  const naturalSize = published.selectedOriginalSize
  const plan =
    active && frame && selection
      ? planCrop({
          sourcePath: published.selectedAssetPath,
          frame,
          selection,
          naturalSize,
          placeholder: published.selectedIsPlaceholder,
        })
      : null

  const startDrag = (mode: CropDragMode) => (event: React.PointerEvent) => {
    if (event.button !== 0 || !frame || !selection) return
    event.preventDefault()
    event.stopPropagation()
    drag.current = { mode, start: { x: event.clientX, y: event.clientY }, startFrame: frame, bounds: selection }
  }

  const chooseRatio = (next: CropRatio) => {
    setRatio(next)
    const fitted = selection ? fitCropRatio(selection, next) : null
    if (fitted) setFrame(fitted)
  }

  const commitSize = (edited: Field) => {
    setFocused(null)
    if (!selection) return
    const result = cropFrameFromPixels({
      edited,
      widthText: inputs.width,
      heightText: inputs.height,
      ratio,
      sourceSize: naturalSize ?? { width: selection.width, height: selection.height },
      selection,
    })
    if (!result.ok) {
      toast.error(t(`${texts}crop.invalidDimensions`))
      return
    }
    setFrame(result.frame)
  }

  const apply = async () => {
    const item = scene.getSelectedItems()[0]
    if (!frame || !selection || !item) {
      toast.error(t(`${texts}crop.selectImage`))
      return
    }
    const folder = product.productDirPath.trim()
    if (!folder) {
      toast.error(t(`${texts}invalidProductFolder`, { feature: t(`${texts}crop.entry`) }))
      return
    }
    if (!plan) {
      toast.error(t(`${texts}crop.invalidRegion`))
      return
    }
    setApplying(true)
    try {
      // A second crop of the same image keeps the first one's file.
      const outputPath = await ipc.resolveIncrementalFilePath(cropOutputPath(folder, plan.sourcePath))
      await ipc.cropImageFile({ ...plan, outputPath })
      scene.addImageAsset(toAssetUrl(outputPath), { sourcePath: outputPath, assetName: fileNameOf(outputPath), mediaType: 'image' })
      scene.emit('import')
      leave()
      toast.success(t(`${texts}crop.saved`))
    } catch (error) {
      toast.error(errorMessageOf(error) ?? t(`${texts}crop.saveFailed`))
    } finally {
      setApplying(false)
    }
  }

  const shown = (field: Field) => (focused === field ? inputs[field] : plan ? String(plan[field]) : '')
  const sizeField = (field: Field) => (
    <input
      type="number"
      min={1}
      className="workspace-crop-size-input"
      placeholder={t(`${texts}crop.${field}Placeholder`)}
      aria-label={t(`${texts}crop.${field}Placeholder`)}
      value={shown(field)}
      onFocus={() => {
        setInputs({ width: shown('width'), height: shown('height') })
        setFocused(field)
      }}
      onChange={(event) => {
        const value = event.target.value
        setInputs((current) => ({ ...current, [field]: value }))
      }}
      onBlur={() => commitSize(field)}
      onKeyDown={(event) => {
        if (event.key === 'Enter') event.currentTarget.blur()
      }}
    />
  )

  let overlay: ReactNode = null
  if (active && frame && selection) {
    const label = plan ? `${plan.width} x ${plan.height}` : `${Math.round(frame.width)} x ${Math.round(frame.height)}`
    overlay = (
      <>
        <div className="workspace-crop-shade" style={frameStyle(selection)}>
          <div className="workspace-crop-hole" style={frameStyle({ ...frame, x: frame.x - selection.x, y: frame.y - selection.y })} />
        </div>
        <div className="workspace-crop-frame" data-testid="workspace-crop-frame" style={frameStyle(frame)} onPointerDown={startDrag('move')} />
        {corners.map((corner) => (
          <span
            key={corner}
            className={`workspace-handle workspace-handle-${corner} workspace-crop-handle`}
            style={{
              left: corner === 'tl' || corner === 'bl' ? frame.x : frame.x + frame.width,
              top: corner === 'tl' || corner === 'tr' ? frame.y : frame.y + frame.height,
            }}
            onPointerDown={startDrag(corner)}
          />
        ))}
        <div className="workspace-pixel-size workspace-crop-label" style={{ left: frame.x + frame.width, top: frame.y + frame.height }}>
          {label}
        </div>
        <div className="workspace-crop-controls" role="toolbar" onPointerDown={(event) => event.stopPropagation()}>
          <button type="button" className="button" onClick={leave}>
            {t(`${texts}crop.cancel`)}
          </button>
          <select
            aria-label={t(`${texts}crop.ratioLabel`)}
            title={t(`${texts}crop.ratioLabel`)}
            value={ratio}
            onChange={(event) => chooseRatio(event.target.value as CropRatio)}
          >
            {cropRatios.map((value) => (
              <option key={value} value={value}>
                {value === 'free' ? t(`${texts}crop.ratioFree`) : value}
              </option>
            ))}
          </select>
          {sizeField('width')}
          <span aria-hidden>x</span>
          {sizeField('height')}
          <button type="button" className="button button-primary" disabled={applying} onClick={() => void apply()}>
            {t(`${texts}crop.apply`)}
          </button>
        </div>
      </>
    )
  }

  return { enter, leave, overlay }
}
