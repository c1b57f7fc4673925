// The cloud edits of the single selected image: the tool bar beside it, the
// brush with its actions, and their submission.
import { useCallback, useEffect, useLayoutEffect, useRef, useState, type CSSProperties } from 'react'
import { useTranslation } from 'react-i18next'
import { toast } from 'sonner'
import type { AuthSession } from '../../auth/session'
import { brushEditResultStem } from '../../../shared/features/vocabulary'
import { findFormField, optionsForField, resolveSelectValue, type FormOption } from '../../../shared/forms/taskFormState'
import { ipc } from '../../../shared/ipc'
import type { ProductDefinition, ProductPointsRuleRow } from '../../../shared/ipc/types'
import { browserMaskDeps } from '../../../shared/media/browserMask'
import { exportBrushMask, fileNameOf, fileStem, prepareBrushEditAssets } from '../../../shared/media/mediaFiles'
import type { TasksCreated } from '../../../shared/tasks/tasksCreated'
import type { Rect } from '../geometry'
import { toolBarGapAbove, toolBarPlacement, type Size } from '../overlayPlacement'
import type { CanvasPublished } from '../scenePublish'
import type { WorkspaceScene } from '../useWorkspaceCanvas'
import type { WorkspaceProduct } from '../workspaceProduct'
import { BrushLayer } from './BrushLayer'
import { defaultBrushSettings, type BrushSettings, type BrushStroke } from './brushStrokes'
import {
  editCost,
  editProductTypes,
  editSuffixKeys,
  submitBrushEdit,
  submitOneStepEdit,
  type BrushDeps,
  type BrushFeature,
  type EditChoices,
  type EditFeature,
  type Notice,
  type OneStepFeature,
} from './editChecks'
import './tools.css'
import { ImageToolBar, oneStepFeatures, type FeatureSelects, type ToolMode } from './ImageToolBar'
import type { BrushMode } from './useBrushMode'
import { brushAllowed } from './useBrushMode'

// What the page hands the canvas for its image tools.
export interface ImageToolsProps {
  // The catalog's definition of a product type.
  definitionOf?: (productType: string) => ProductDefinition | null
  pointsRules?: ProductPointsRuleRow[]
  session?: Pick<AuthSession, 'accessToken' | 'pointsBalance'> | null
}

const brushFeatures: BrushFeature[] = ['contentErase', 'contentReplace']

// A select's options from the definition's field and the value it holds.
function resolvedSelect(definition: ProductDefinition | null | undefined, key: string, current: string | undefined) {
  if (!definition) return { options: [] as FormOption[], value: '' }
  const field = findFormField(definition, key)
  const options = optionsForField(definition, key)
  return { options, value: field ? resolveSelectValue(field, options, current ?? '') : '' }
}

// The tool bar's place inside the visible canvas (its anchor's parent), from
// its measured size; hidden until measured.
function useToolBarPlace(frame: Rect | null) {
  const anchor = useRef<HTMLDivElement | null>(null)
  const [bar, setBar] = useState<Size | null>(null)
  const [place, setPlace] = useState<{ left: number; top: number } | null>(null)
  const shown = frame !== null
  useLayoutEffect(() => {
    const element = anchor.current
    if (!shown || !element) return
    const measure = () =>
      setBar((current) =>
        current?.width === element.offsetWidth && current.height === element.offsetHeight
          ? current
          : { width: element.offsetWidth, height: element.offsetHeight },
      )
    measure()
    if (typeof ResizeObserver === 'undefined') return
    const observer = new ResizeObserver(measure)
    observer.observe(element)
    return () => observer.disconnect()
  }, [shown])
  const { x, y, width, height } = frame ?? { x: 0, y: 0, width: 0, height: 0 }
  useLayoutEffect(() => {
    const canvas = anchor.current?.parentElement
    if (!shown || !bar || !canvas) return
    const next = toolBarPlacement({ x, y, width, height }, { width: canvas.clientWidth, height: canvas.clientHeight }, bar)
    setPlace((current) => (current?.left === next.left && current.top === next.top ? current : { left: next.left, top: next.top }))
  }, [shown, bar, x, y, width, height])
  const style: CSSProperties = place ?? { left: x, top: y - toolBarGapAbove, visibility: 'hidden' }
  return { anchor, style }
}

export interface CanvasImageToolsProps {
  scene: WorkspaceScene
  published: CanvasPublished
  brush: BrushMode
  product: WorkspaceProduct
  tools: ImageToolsProps
  onTasksCreated?: (created: TasksCreated) => void
  onTextEdit?: () => void
  onFreeEdit?: () => void
  onCrop?: () => void
  textEditBusy?: boolean
  // Another tool (the crop) holds the selection.
  toolBarHidden?: boolean
}

export function CanvasImageTools(props: CanvasImageToolsProps) {
  const { t } = useTranslation()
  const { published, brush, tools } = props
  const [mode, setMode] = useState<ToolMode>('default')
  const [choices, setChoices] = useState<Partial<Record<EditFeature, EditChoices>>>({})
  const [submitting, setSubmitting] = useState<Partial<Record<EditFeature, boolean>>>({})
  const [settings, setSettings] = useState<BrushSettings>(defaultBrushSettings)
  // Strokes per image path, for as long as the canvas lives.
  const strokeStore = useRef(new Map<string, BrushStroke[]>())
  const [, setStrokeVersion] = useState(0)
  const latest = useRef(props)
  latest.current = props

  const plainImage = brushAllowed(published)
  const frame = published.selectionCount === 1 ? published.selectedFrame : null
  const path = published.selectedAssetPath.trim()
  const toolBarShown = !brush.on && !props.toolBarHidden && plainImage && frame !== null
  const toolBar = useToolBarPlace(toolBarShown ? frame : null)

  useEffect(() => {
    if (!plainImage) setMode('default')
  }, [plainImage])
  useEffect(() => setMode('default'), [brush.on])

  const definitionOf = (feature: EditFeature) => tools.definitionOf?.(editProductTypes[feature])
  const label = (feature: EditFeature) => t(`productWorkspace.features.${feature}`)
  const notify = (ok: boolean, notice: Notice) => {
    const text = 'text' in notice ? notice.text : t(`productWorkspace.tools.${notice.key}`, notice.params)
    if (ok) toast.success(text)
    else toast.error(text)
  }

  // The held choices with every select resolved against its options.
  const resolved = (feature: EditFeature): EditChoices & { selects: FeatureSelects } => {
    const held = choices[feature] ?? { modelKey: '' }
    const definition = definitionOf(feature)
    const model = resolvedSelect(definition, 'model_key', held.modelKey)
    const angle = resolvedSelect(definition, 'angle_preset', held.anglePreset)
    const source = resolvedSelect(definition, 'source_lang', held.sourceLang)
    const target = resolvedSelect(definition, 'target_lang', held.targetLang)
    return {
      ...held,
      modelKey: model.value,
      anglePreset: angle.value,
      sourceLang: source.value,
      targetLang: target.value,
      ignoreProduct: held.ignoreProduct ?? true,
      selects: { model: model.options, angle: angle.options, sourceLang: source.options, targetLang: target.options },
    }
  }
  const setChoice = (feature: EditFeature, patch: Partial<EditChoices>) =>
    setChoices((current) => ({ ...current, [feature]: { ...(current[feature] ?? { modelKey: '' }), ...patch } }))

  const rules = tools.pointsRules ?? []
  const request = (feature: EditFeature, extra: Partial<EditChoices> = {}) => {
    const { selects: _selects, ...chosen } = resolved(feature)
    const selected = props.scene.getSelectedItems()
    return {
      label: label(feature),
      target: {
        path,
        isPlaceholder: published.selectedIsPlaceholder || selected.length !== 1,
        frame: props.scene.getPlaceholderFrameForGenerating(),
      },
      token: tools.session?.accessToken,
      balance: tools.session?.pointsBalance,
      definitionLoaded: Boolean(definitionOf(feature)),
      productDir: props.product.productDirPath,
      pointsRules: rules,
      choices: { ...chosen, ...extra },
      baseName: brushEditResultStem(t, fileStem(fileNameOf(path)), editSuffixKeys[feature]),
    }
  }
  const deps: BrushDeps = {
    readiness: (productType) => ipc.getProductPreparationStatus(productType, false),
    createTask: (productType, input, token) => ipc.createTask(productType, input, token),
    onTasksCreated: (created) => latest.current.onTasksCreated?.(created),
    writeMask: (source, strokes, dir) => exportBrushMask(source, strokes, dir, browserMaskDeps),
    resolveIncrementalFilePath: (desired) => ipc.resolveIncrementalFilePath(desired),
    prepareSquareInput: (sourceImagePath, maskPath, productDirPath) =>
      prepareBrushEditAssets({ sourceImagePath, maskPath, productDirPath }, ipc.prepareBrushEditSquareAssets),
  }

  const submitOneStep = async (feature: OneStepFeature) => {
    const outcome = await submitOneStepEdit({ ...request(feature), feature }, {
      ...deps,
      createTask: async (productType, input, token) => {
        setSubmitting((current) => ({ ...current, [feature]: true }))
        return deps.createTask(productType, input, token)
      },
    }).finally(() => setSubmitting((current) => ({ ...current, [feature]: false })))
    if (outcome.ok) setMode('default')
    notify(outcome.ok, outcome.notice)
  }

  const strokes = strokeStore.current.get(path) ?? []
  const setStrokes = useCallback((key: string, next: BrushStroke[]) => {
    strokeStore.current.set(key, next)
    setStrokeVersion((version) => version + 1)
  }, [])

  const submitBrush = async (feature: BrushFeature, extra: { replacementImage: string; extraPrompt: string }) => {
    setSubmitting((current) => ({ ...current, [feature]: true }))
    const outcome = await submitBrushEdit(
      { ...request(feature, { extraPrompt: extra.extraPrompt }), feature, strokes, replacementImage: extra.replacementImage },
      deps,
    ).finally(() => setSubmitting((current) => ({ ...current, [feature]: false })))
    if (outcome.ok) brush.off()
    notify(outcome.ok, outcome.notice)
    return outcome.ok
  }

  const cost = (feature: EditFeature) => {
    const { selects: _selects, ...chosen } = resolved(feature)
    return editCost(feature, rules, chosen)
  }
  const record = <K extends EditFeature, V>(features: K[], value: (feature: K) => V) =>
    Object.fromEntries(features.map((feature) => [feature, value(feature)])) as Record<K, V>

  return (
    <>
      {toolBarShown && (
        <div ref={toolBar.anchor} className="workspace-image-toolbar-anchor" style={toolBar.style}>
          <ImageToolBar
            mode={mode}
            onModeChange={setMode}
            choices={record(oneStepFeatures, (feature) => resolved(feature))}
            selects={record(oneStepFeatures, (feature) => resolved(feature).selects)}
            costs={record(oneStepFeatures, cost)}
            submitting={submitting}
            onChoice={setChoice}
            onSubmit={(feature) => void submitOneStep(feature)}
            onTextEdit={props.onTextEdit}
            onFreeEdit={props.onFreeEdit}
            onCrop={props.onCrop}
            textEditBusy={props.textEditBusy}
            t={t}
          />
        </div>
      )}
      {brush.on && (
        <BrushLayer
          frame={frame}
          strokes={strokes}
          settings={settings}
          onSettings={setSettings}
          onAddStroke={(stroke) => setStrokes(path, [...strokes, stroke])}
          onUndo={() => setStrokes(path, strokes.slice(0, -1))}
          onClear={() => setStrokes(path, [])}
          onLeave={brush.off}
          models={record(brushFeatures, (feature) => {
            const chosen = resolved(feature)
            return { options: chosen.selects.model, value: chosen.modelKey }
          })}
          onModel={(feature, modelKey) => setChoice(feature, { modelKey })}
          costs={record(brushFeatures, cost)}
          submitting={submitting}
          onSubmit={submitBrush}
          t={t}
        />
      )}
    </>
  )
}
