// The brush on the selected image: its panel, the drawing layer over the
// canvas and the action bar above the strokes.
import { useEffect, useRef, useState } from 'react'
import { ipc } from '../../../shared/ipc'
import type { FormOption } from '../../../shared/forms/taskFormState'
import type { Rect } from '../geometry'
import type { BrushFeature } from './editChecks'
import {
  brushCursor,
  brushOpacityRange,
  brushSizeRange,
  drawStrokes,
  relativePoint,
  strokeSize,
  strokesBox,
  type BrushSettings,
  type BrushStroke,
} from './brushStrokes'
import { ConfirmButton, ToolSelect } from './ToolSelect'

type SubState = 'idle' | BrushFeature

export interface BrushLayerProps {
  frame: Rect | null
  strokes: readonly BrushStroke[]
  settings: BrushSettings
  onSettings(settings: BrushSettings): void
  onAddStroke(stroke: BrushStroke): void
  onUndo(): void
  onClear(): void
  onLeave(): void
  models: Record<BrushFeature, { options: FormOption[]; value: string }>
  onModel(feature: BrushFeature, value: string): void
  costs: Record<BrushFeature, number>
  submitting: Partial<Record<BrushFeature, boolean>>
  // Resolves true once the task was created.
  onSubmit(feature: BrushFeature, extra: { replacementImage: string; extraPrompt: string }): Promise<boolean>
  t(key: string, params?: Record<string, unknown>): string
}

export function BrushLayer(props: BrushLayerProps) {
  const { t, frame, strokes, settings } = props
  const tool = (key: string) => t(`productWorkspace.tools.${key}`)
  const [sub, setSub] = useState<SubState>('idle')
  const [replacementImage, setReplacementImage] = useState('')
  const [extraPrompt, setExtraPrompt] = useState('')
  const [drawing, setDrawing] = useState<BrushStroke | null>(null)
  const [size, setSize] = useState({ width: 0, height: 0 })
  const layerRef = useRef<HTMLCanvasElement | null>(null)
  const latest = useRef(props)
  latest.current = props

  const toIdle = () => {
    setSub('idle')
    setReplacementImage('')
    setExtraPrompt('')
  }

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== 'Escape') return
      if (sub === 'idle') latest.current.onLeave()
      else {
        setSub('idle')
        setReplacementImage('')
        setExtraPrompt('')
      }
    }
    window.addEventListener('keydown', onKey)
    return () => window.removeEventListener('keydown', onKey)
  }, [sub])

  useEffect(() => {
    const element = layerRef.current
    if (!element) return
    const measure = () => setSize({ width: element.clientWidth, height: element.clientHeight })
    measure()
    const observer = new ResizeObserver(measure)
    observer.observe(element)
    return () => observer.disconnect()
  }, [])

  useEffect(() => {
    const context = layerRef.current?.getContext('2d')
    if (!context) return
    context.clearRect(0, 0, size.width, size.height)
    if (frame) drawStrokes(context, drawing ? [...strokes, drawing] : strokes, frame)
  }, [drawing, frame, size, strokes])

  const local = (event: React.PointerEvent) => {
    const bounds = layerRef.current?.getBoundingClientRect()
    return { x: event.clientX - (bounds?.left ?? 0), y: event.clientY - (bounds?.top ?? 0) }
  }

  const finish = () => {
    if (drawing) props.onAddStroke(drawing)
    setDrawing(null)
  }

  const box = frame ? strokesBox(strokes, frame) : null
  const stop = (event: React.PointerEvent | React.WheelEvent) => event.stopPropagation()
  const texts = { confirm: tool('confirm'), processing: tool('processing') }
  const chooseReplacement = async () => {
    const answer = await ipc.openFileDialog({
      multiple: false,
      filters: [{ name: tool('replaceImage'), extensions: ['png', 'jpg', 'jpeg', 'webp'] }],
    })
    const path = Array.isArray(answer) ? answer[0] : answer
    if (path) setReplacementImage(path)
  }
  const submit = async (feature: BrushFeature) => {
    await props.onSubmit(feature, { replacementImage, extraPrompt })
  }
  const modelSelect = (feature: BrushFeature) => (
    <ToolSelect
      label={tool('modelPlaceholder')}
      options={props.models[feature].options}
      value={props.models[feature].value}
      placeholder={tool('modelPlaceholder')}
      emptyPlaceholder={tool('noModelOptions')}
      onChange={(value) => props.onModel(feature, value)}
    />
  )
  const confirm = (feature: BrushFeature) => (
    <ConfirmButton
      cost={props.costs[feature]}
      submitting={Boolean(props.submitting[feature])}
      onClick={() => void submit(feature)}
      texts={{ ...texts, cost: t('productWorkspace.tools.costTitle', { cost: props.costs[feature] }) }}
    />
  )

  return (
    <>
      <canvas
        ref={layerRef}
        className="workspace-brush-layer"
        data-testid="workspace-brush-layer"
        width={size.width}
        height={size.height}
        style={{ cursor: brushCursor(settings) }}
        onPointerDown={(event) => {
          if (event.button !== 0 || !frame) return
          const at = local(event)
          const point = relativePoint(frame, at.x, at.y)
          if (!point) return
          event.currentTarget.setPointerCapture(event.pointerId)
          setDrawing({ points: [point], size: strokeSize(settings.size, frame), color: settings.color, opacity: settings.opacity })
        }}
        onPointerMove={(event) => {
          if (!drawing || !frame) return
          const at = local(event)
          const point = relativePoint(frame, at.x, at.y, true)
          if (point) setDrawing({ ...drawing, points: [...drawing.points, point] })
        }}
        onPointerUp={finish}
        onPointerCancel={finish}
        onWheel={stop}
      />
      <div className="workspace-brush-panel" onPointerDown={stop} onWheel={stop}>
        <label>
          {tool('brush')}
          <input
            type="range"
            min={brushSizeRange.min}
            max={brushSizeRange.max}
            value={settings.size}
            onChange={(event) => props.onSettings({ ...settings, size: Number(event.target.value) })}
          />
          <span>{settings.size}</span>
        </label>
        <label>
          {tool('color')}
          <input type="color" value={settings.color} onChange={(event) => props.onSettings({ ...settings, color: event.target.value })} />
        </label>
        <label>
          {tool('opacity')}
          <input
            type="range"
            min={brushOpacityRange.min}
            max={brushOpacityRange.max}
            value={Math.round(settings.opacity * 100)}
            onChange={(event) => props.onSettings({ ...settings, opacity: Number(event.target.value) / 100 })}
          />
          <span>{Math.round(settings.opacity * 100)}%</span>
        </label>
      </div>
      {box && (
        <div
          role="toolbar"
          aria-label={tool('brushActions')}
          className="workspace-image-toolbar workspace-brush-actions"
          style={{ left: box.x + box.width / 2, top: box.y - 36 }}
          onPointerDown={stop}
          onWheel={stop}
        >
          {sub === 'idle' && (
            <>
              <button type="button" className="workspace-tool-button" onClick={() => setSub('contentErase')}>
                {t('productWorkspace.features.contentErase')}
              </button>
              <button type="button" className="workspace-tool-button" onClick={() => setSub('contentReplace')}>
                {t('productWorkspace.features.contentReplace')}
              </button>
              <button type="button" className="workspace-tool-button" onClick={props.onUndo}>
                {tool('undo')}
              </button>
              <button type="button" className="workspace-tool-button" onClick={props.onClear}>
                {tool('clear')}
              </button>
            </>
          )}
          {sub !== 'idle' && (
            <button type="button" className="workspace-tool-button" onClick={toIdle}>
              {tool('back')}
            </button>
          )}
          {sub !== 'idle' && modelSelect(sub)}
          {sub === 'contentReplace' && (
            <>
              <button type="button" className="workspace-tool-button" onClick={() => void chooseReplacement()}>
                {replacementImage ? tool('replaceImageSelected') : tool('replaceImage')}
              </button>
              <input
                className="workspace-tool-input"
                placeholder={tool('extraPrompt')}
                aria-label={tool('extraPrompt')}
                value={extraPrompt}
                onChange={(event) => setExtraPrompt(event.target.value)}
              />
            </>
          )}
          {sub !== 'idle' && confirm(sub)}
        </div>
      )}
    </>
  )
}
