// The canvas's free-edit prompt bar and text-edit panel: opening, the
// selection they belong to, their place beside it and their submissions.
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type ReactNode } from 'react'
import { createPortal } from 'react-dom'
import { useTranslation } from 'react-i18next'
import { toast } from 'sonner'
import type { AuthSession } from '../../auth/session'
import { featureProductTypes } from '../../../shared/features/vocabulary'
import { findFormField, optionsForField, resolveSelectValue } from '../../../shared/forms/taskFormState'
import { localizeBackendError } from '../../../shared/i18n/backendMessages'
import { ipc } from '../../../shared/ipc'
import type { JsonObject, ProductDefinition, ProductPointsRuleRow } from '../../../shared/ipc/types'
import { pointsPerTask } from '../../../shared/points/pointsRules'
import { isPlaceholderPath } from '../../../shared/snapshot/workspaceSnapshot'
import type { TasksCreated } from '../../../shared/tasks/tasksCreated'
import type { useWorkspaceCanvas } from '../useWorkspaceCanvas'
import type { WorkspaceProduct } from '../workspaceProduct'
import { EditTaskStop, ensureAffordable, ensureReady, messageOf, uniqueResultStem } from './editTaskSteps'
import { parseFreeEditPrompt } from './freeEditPrompt'
import { initialPanelPosition as initialPanelPlace, placePanel } from './panelPlacement'
import { PromptBar, type ModelOption } from './PromptBar'
import { buildTextEditPrompt, recognisedText, textEditEdits, type Quad } from './textEditPrompt'
import { TextEditPanel } from './TextEditPanel'
import './textTools.css'

type Canvas = ReturnType<typeof useWorkspaceCanvas>

export interface CanvasTextToolsOptions {
  scene: Pick<Canvas['scene'], 'getPlaceholderFrameForGenerating'>
  published: Pick<Canvas['published'], 'selectedFrame' | 'selectionCount' | 'selectedAssetPath' | 'selectedMediaType' | 'selectedIsPlaceholder'>
  product: Pick<WorkspaceProduct, 'productDirPath'>
  session: Pick<AuthSession, 'accessToken' | 'pointsBalance'> | null | undefined
  freeEditDefinition: ProductDefinition | null | undefined
  textEditDefinition: ProductDefinition | null | undefined
  pointsRules: readonly ProductPointsRuleRow[]
  onTasksCreated?: (created: TasksCreated) => void
  // The canvas element the selection frame is measured against.
  canvasElement: () => HTMLElement | null
}

export interface CanvasTextTools {
  openFreeEdit(): void
  openTextEdit(): void
  close(): void
  textEditBusy: boolean
  panels: ReactNode
}

interface TextEditState {
  recognizing: boolean
  lines: string[]
  edited: string[]
  quads: (Quad | null)[]
}

const panelSizes = { freeEdit: { width: 360, height: 420 }, textEdit: { width: 312, height: 500 } }
type PanelKind = keyof typeof panelSizes

const types = { freeEdit: featureProductTypes.imageFreeEdit, textEdit: featureProductTypes.imageTextEdit }

// The model select of a definition, its value kept among the offered options.
function useModelChoice(definition: ProductDefinition | null | undefined) {
  const [chosen, setChosen] = useState('')
  const options = useMemo<ModelOption[]>(
    () => (definition ? optionsForField(definition, 'model_key').map(({ value, label }) => ({ value, label })) : []),
    [definition],
  )
  const field = definition ? findFormField(definition, 'model_key') : undefined
  const value = field ? resolveSelectValue(field, options, chosen) : ''
  return { options, value, setChosen }
}

export function useCanvasTextTools(options: CanvasTextToolsOptions): CanvasTextTools {
  const { t } = useTranslation()
  const latest = useRef(options)
  latest.current = options
  const { published } = options
  const [open, setOpen] = useState<{ kind: PanelKind; path: string } | null>(null)
  const [place, setPlace] = useState(initialPanelPlace)
  const [textEdit, setTextEdit] = useState<TextEditState>({ recognizing: false, lines: [], edited: [], quads: [] })
  const [submitting, setSubmitting] = useState<PanelKind | null>(null)
  const recognition = useRef(0)
  const freeModel = useModelChoice(options.freeEditDefinition)
  const textModel = useModelChoice(options.textEditDefinition)
  const label = useCallback((kind: PanelKind) => t(`productWorkspace.features.${kind}`), [t])

  const close = useCallback(() => {
    recognition.current += 1
    setOpen(null)
    setTextEdit({ recognizing: false, lines: [], edited: [], quads: [] })
  }, [])

  // Escape closes an open panel, also from inside its fields.
  const isOpen = open !== null
  useEffect(() => {
    if (!isOpen) return
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape') close()
    }
    window.addEventListener('keydown', onKey)
    return () => window.removeEventListener('keydown', onKey)
  }, [isOpen, close])

  // A panel belongs to the one selected item it was opened for.
  const frame = published.selectedFrame
  const selectionHolds = open !== null && published.selectionCount === 1 && frame !== null && published.selectedAssetPath === open.path
  useEffect(() => {
    if (open && !selectionHolds) close()
  }, [open, selectionHolds, close])

  const selectedImagePath = () => {
    const path = latest.current.published.selectedAssetPath.trim()
    return path && !isPlaceholderPath(path) && !latest.current.published.selectedIsPlaceholder ? path : null
  }

  // Beside the selection frame, again whenever it, the window or the canvas changes.
  const kind = open?.kind
  useLayoutEffect(() => {
    if (!kind) return
    const update = () => {
      const current = latest.current.published.selectedFrame
      const canvas = latest.current.canvasElement()
      if (!current || !canvas) return
      const bounds = canvas.getBoundingClientRect()
      const header = document.querySelector('.workspace-header')?.getBoundingClientRect().bottom ?? null
      setPlace(placePanel(current, bounds, { width: window.innerWidth, height: window.innerHeight }, header, panelSizes[kind]))
    }
    update()
    window.addEventListener('resize', update)
    const canvas = latest.current.canvasElement()
    const observer = typeof ResizeObserver === 'undefined' || !canvas ? null : new ResizeObserver(update)
    if (canvas) observer?.observe(canvas)
    return () => {
      window.removeEventListener('resize', update)
      observer?.disconnect()
    }
  }, [kind, frame?.x, frame?.y, frame?.width, frame?.height, textEdit.recognizing])

  const openFreeEdit = useCallback(() => {
    const path = selectedImagePath()
    if (!path) {
      toast.error(t('productWorkspace.editTasks.selectExistingImage'))
      return
    }
    close()
    setPlace(initialPanelPlace)
    setOpen({ kind: 'freeEdit', path })
  }, [close, t])

  const openTextEdit = useCallback(() => {
    const path = selectedImagePath()
    if (!path) {
      toast.error(t('productWorkspace.editTasks.selectExistingImage'))
      return
    }
    close()
    const run = ++recognition.current
    setPlace(initialPanelPlace)
    setOpen({ kind: 'textEdit', path })
    setTextEdit({ recognizing: true, lines: [], edited: [], quads: [] })
    ipc
      .runWorkspaceOcrWithFallback(path, { accessToken: latest.current.session?.accessToken })
      .then((result) => {
        if (run !== recognition.current) return
        const { lines, quads } = recognisedText(result)
        setTextEdit({ recognizing: false, lines, edited: [...lines], quads })
        if (lines.length === 0) toast.info(t('productWorkspace.textEdit.noTextRecognized'))
      })
      .catch((error: unknown) => {
        if (run !== recognition.current) return
        close()
        toast.error(localizeBackendError(error, t('productWorkspace.textEdit.recognitionFailed')))
      })
  }, [close, t])

  // The checks both submissions share after their own first steps, then the task.
  const createEditTask = async (feature: PanelKind, path: string, model: string, input: (stem: string) => JsonObject) => {
    const { product, session, pointsRules } = latest.current
    const name = label(feature)
    const folder = product.productDirPath.trim()
    if (!folder) throw new EditTaskStop(t('productWorkspace.editTasks.invalidProductFolder', { feature: name }))
    setSubmitting(feature)
    try {
      await ensureReady(t, types[feature], name)
      ensureAffordable(t, pointsPerTask(pointsRules, types[feature], model, null), session?.pointsBalance)
      const stem = await uniqueResultStem(t, feature, folder, path)
      let taskId: string
      try {
        const task = await ipc.createTask(types[feature], input(stem), session?.accessToken ?? null)
        taskId = String(task.id)
      } catch (error) {
        throw new EditTaskStop(messageOf(error) || t('productWorkspace.editTasks.createTaskFailed'))
      }
      latest.current.onTasksCreated?.({
        rootTaskId: taskId,
        children: [{ taskId, typeLabel: name }],
        placeholderFrame: latest.current.scene.getPlaceholderFrameForGenerating(),
      })
      close()
      toast.success(t('productWorkspace.editTasks.taskCreated', { feature: name }))
    } finally {
      setSubmitting(null)
    }
  }

  const stopWith = (error: unknown) => {
    toast.error(error instanceof EditTaskStop ? error.message : messageOf(error) || t('productWorkspace.editTasks.createTaskFailed'))
  }

  const submitFreeEdit = (editor: HTMLElement) => {
    const run = async () => {
      const name = label('freeEdit')
      const path = selectedImagePath()
      if (!path) throw new EditTaskStop(t('productWorkspace.editTasks.selectExistingImage'))
      const { prompt, referenceImagePaths } = parseFreeEditPrompt(editor)
      if (!prompt) throw new EditTaskStop(t('productWorkspace.promptBar.enterPrompt'))
      const token = latest.current.session?.accessToken?.trim()
      if (!token) throw new EditTaskStop(t('productWorkspace.editTasks.signInBefore', { action: name }))
      if (!latest.current.freeEditDefinition) throw new EditTaskStop(t('productWorkspace.editTasks.configNotLoaded', { feature: name }))
      const model = freeModel.value
      if (!model) throw new EditTaskStop(t('productWorkspace.editTasks.selectModel', { feature: name }))
      const folder = latest.current.product.productDirPath.trim()
      await createEditTask('freeEdit', path, model, (stem) => ({
        image: path,
        model_key: model,
        prompt,
        custom_base_name: stem,
        output_dir: folder,
        ...(referenceImagePaths.length > 0 ? { reference_images: referenceImagePaths } : {}),
      }))
    }
    if (submitting) return
    run().catch(stopWith)
  }

  const submitTextEdit = () => {
    const run = async () => {
      const name = label('textEdit')
      const path = selectedImagePath()
      if (!path) throw new EditTaskStop(t('productWorkspace.editTasks.selectExistingImage'))
      if (textEdit.recognizing) return
      const prompt = buildTextEditPrompt(textEdit.lines, textEdit.edited, textEdit.quads)
      if (prompt === null) {
        toast.info(t('productWorkspace.textEdit.noChange'))
        return
      }
      if (!latest.current.session?.accessToken?.trim()) throw new EditTaskStop(t('productWorkspace.editTasks.signInBeforeSubmitting'))
      if (!latest.current.textEditDefinition) throw new EditTaskStop(t('productWorkspace.editTasks.configNotLoaded', { feature: name }))
      const model = textModel.value
      if (!model) throw new EditTaskStop(t('productWorkspace.editTasks.selectModel', { feature: name }))
      const folder = latest.current.product.productDirPath.trim()
      const edits = textEditEdits(textEdit.lines, textEdit.edited, textEdit.quads)
      await createEditTask('textEdit', path, model, (stem) => ({
        image: path,
        model_key: model,
        prompt,
        custom_base_name: stem,
        output_dir: folder,
        text_edit_ocr_edits: edits.map((edit) => ({ ...edit })) as unknown as JsonObject[],
      }))
    }
    if (submitting) return
    run().catch(stopWith)
  }

  const style = { left: place.left, top: place.top }
  let panel: ReactNode = null
  if (open?.kind === 'freeEdit') {
    panel = (
      <PromptBar
        style={{ ...style, width: panelSizes.freeEdit.width }}
        modelOptions={freeModel.options}
        modelValue={freeModel.value}
        onModelChange={freeModel.setChosen}
        pointsCost={pointsPerTask(options.pointsRules, types.freeEdit, freeModel.value, null)}
        maxReferenceImages={3}
        disabled={!options.freeEditDefinition || submitting === 'freeEdit'}
        isSubmitting={submitting === 'freeEdit'}
        onSubmit={submitFreeEdit}
      />
    )
  } else if (open?.kind === 'textEdit') {
    panel = (
      <TextEditPanel
        style={{ ...style, width: panelSizes.textEdit.width, maxHeight: panelSizes.textEdit.height }}
        recognizing={textEdit.recognizing}
        lines={textEdit.edited}
        onLineChange={(index, text) =>
          setTextEdit((state) => ({ ...state, edited: state.edited.map((line, at) => (at === index ? text : line)) }))
        }
        modelOptions={textModel.options}
        modelValue={textModel.value}
        onModelChange={textModel.setChosen}
        pointsCost={pointsPerTask(options.pointsRules, types.textEdit, textModel.value, null)}
        hasDefinition={Boolean(options.textEditDefinition)}
        isSubmitting={submitting === 'textEdit'}
        onSubmit={submitTextEdit}
      />
    )
  }

  // Fixed on the screen outside the canvas element, so that presses and the
  // wheel over a panel stay with it.
  const panels =
    panel &&
    createPortal(
      <div className="workspace-floating-layer" onPointerDown={(event) => event.stopPropagation()} onWheel={(event) => event.stopPropagation()}>
        {panel}
      </div>,
      document.body,
    )

  return { openFreeEdit, openTextEdit, close, textEditBusy: textEdit.recognizing, panels }
}
