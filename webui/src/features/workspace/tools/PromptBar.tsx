// The free-edit prompt bar: a model select, a text editor holding reference
// pictures as inline chips, and the submit button with the points cost.
import { Coins } from 'lucide-react'
import { useCallback, useEffect, useRef, useState, type CSSProperties } from 'react'
import { useTranslation } from 'react-i18next'
import { toast } from 'sonner'
import { ipc, toAssetUrl } from '../../../shared/ipc'
import { chipLabel, chipPathAttribute, chipsOf, registerChip } from './freeEditPrompt'
import { ToolSelect } from './ToolSelect'

export interface ModelOption {
  value: string
  label: string
}

export interface PromptBarProps {
  style?: CSSProperties
  modelOptions: ModelOption[]
  modelValue: string
  onModelChange: (value: string) => void
  pointsCost: number
  maxReferenceImages?: number
  disabled: boolean
  isSubmitting: boolean
  onSubmit: (editor: HTMLElement) => void
}

const zeroWidthSpace = '\u200b'

function makeChip(path: string): HTMLElement {
  const chip = document.createElement('span')
  chip.className = 'free-edit-chip'
  chip.contentEditable = 'false'
  chip.setAttribute(chipPathAttribute, path)
  const thumbnail = document.createElement('img')
  thumbnail.src = toAssetUrl(path)
  thumbnail.alt = ''
  thumbnail.draggable = false
  const label = document.createElement('span')
  label.className = 'free-edit-chip-label'
  label.textContent = chipLabel(path)
  chip.append(thumbnail, label)
  registerChip(chip)
  return chip
}

const pickedPath = (answer: string | string[] | null): string | null => {
  if (typeof answer === 'string') return answer
  return Array.isArray(answer) && answer.length === 1 ? answer[0] : null
}

// Inserts plain text at the caret inside `editor`, else at its end.
function insertPlainText(editor: HTMLElement, text: string, at: Range | null) {
  if (!text) return
  const node = document.createTextNode(text)
  const range = at && editor.contains(at.commonAncestorContainer) ? at : null
  if (range) {
    range.deleteContents()
    range.insertNode(node)
  } else {
    editor.append(node)
  }
  const selection = window.getSelection()
  const after = document.createRange()
  after.setStartAfter(node)
  after.collapse(true)
  selection?.removeAllRanges()
  selection?.addRange(after)
}

// Focuses `editor` with the caret at `caret`. A modal file chooser that is
// still closing keeps the focus to itself, so this is tried again for a few frames.
function focusWithCaret(editor: HTMLElement, caret: Range, triesLeft = 30) {
  if (!editor.isConnected) return
  editor.focus()
  if (document.activeElement !== editor) {
    if (triesLeft > 0) requestAnimationFrame(() => focusWithCaret(editor, caret, triesLeft - 1))
    return
  }
  const selection = window.getSelection()
  selection?.removeAllRanges()
  selection?.addRange(caret)
}

export function PromptBar(props: PromptBarProps) {
  const { t } = useTranslation()
  const max = props.maxReferenceImages ?? 3
  const editorRef = useRef<HTMLDivElement | null>(null)
  const lastRange = useRef<Range | null>(null)
  const [chipCount, setChipCount] = useState(0)
  const hasModels = props.modelOptions.length > 0
  const locked = props.disabled || props.isSubmitting

  const countChips = useCallback(() => {
    if (editorRef.current) setChipCount(chipsOf(editorRef.current).length)
  }, [])

  // The editor starts with one empty text node.
  useEffect(() => {
    const editor = editorRef.current
    if (editor && editor.childNodes.length === 0) editor.append(document.createTextNode(''))
  }, [])

  // The caret's last place inside the editor, kept while the file dialog has the focus.
  useEffect(() => {
    const remember = () => {
      const selection = window.getSelection()
      const editor = editorRef.current
      if (!selection || selection.rangeCount === 0 || !editor) return
      const range = selection.getRangeAt(0)
      if (editor.contains(range.commonAncestorContainer)) lastRange.current = range.cloneRange()
    }
    document.addEventListener('selectionchange', remember)
    return () => document.removeEventListener('selectionchange', remember)
  }, [])

  const insertReference = async () => {
    if (locked) return
    const editor = editorRef.current
    if (!editor) return
    if (chipsOf(editor).length >= max) {
      toast.warning(t('productWorkspace.promptBar.tooManyReferences', { max }))
      return
    }
    const answer = await ipc.openFileDialog({
      multiple: false,
      directory: false,
      filters: [{ name: t('productWorkspace.promptBar.imagesFilter'), extensions: ['png', 'jpg', 'jpeg', 'webp'] }],
    })
    const path = pickedPath(answer)?.trim() ?? ''
    if (!path || chipsOf(editor).length >= max) return
    const chip = makeChip(path)
    const space = document.createTextNode(zeroWidthSpace)
    const range = lastRange.current
    if (range && editor.contains(range.commonAncestorContainer)) {
      range.deleteContents()
      range.insertNode(space)
      range.insertNode(chip)
    } else {
      editor.append(chip, space)
    }
    const caret = document.createRange()
    caret.setStartAfter(space)
    caret.collapse(true)
    lastRange.current = caret.cloneRange()
    countChips()
    focusWithCaret(editor, caret)
  }

  // Pasted and dropped content arrives as plain text only.
  const takePlainText = (event: React.ClipboardEvent<HTMLDivElement> | React.DragEvent<HTMLDivElement>) => {
    event.preventDefault()
    const data = 'clipboardData' in event ? event.clipboardData : event.dataTransfer
    const editor = editorRef.current
    if (!editor || locked) return
    let at: Range | null = null
    if ('dataTransfer' in event) {
      const point = document.caretRangeFromPoint?.(event.clientX, event.clientY)
      at = point ?? null
    } else {
      const selection = window.getSelection()
      at = selection && selection.rangeCount > 0 ? selection.getRangeAt(0) : null
    }
    insertPlainText(editor, data.getData('text/plain'), at)
    countChips()
  }

  const submitLabel = props.isSubmitting ? t('productWorkspace.editTasks.submitting') : t('productWorkspace.editTasks.applyChanges')
  return (
    <div className="workspace-floating-panel free-edit-bar" style={props.style} data-testid="free-edit-bar">
      <div className="free-edit-bar-header">
        <ToolSelect
          className="input"
          label={t('productWorkspace.promptBar.modelLabel')}
          options={props.modelOptions}
          value={props.modelValue}
          placeholder={t('productWorkspace.promptBar.selectModel')}
          emptyPlaceholder={t('productWorkspace.editTasks.noModels')}
          disabled={props.disabled}
          onChange={props.onModelChange}
        />
      </div>
      <div
        ref={editorRef}
        className="free-edit-editor input"
        role="textbox"
        aria-multiline="true"
        aria-label={t('productWorkspace.promptBar.editorLabel')}
        data-placeholder={t('productWorkspace.promptBar.placeholder')}
        contentEditable={!locked}
        suppressContentEditableWarning
        onInput={countChips}
        onPaste={takePlainText}
        onDrop={takePlainText}
      />
      <div className="free-edit-bar-footer">
        <button
          type="button"
          className="button"
          disabled={locked || !hasModels || chipCount >= max}
          // The editor keeps the focus, so that it gets it back when the dialog closes.
          onMouseDown={(event) => event.preventDefault()}
          onClick={() => void insertReference()}
        >
          {t('productWorkspace.promptBar.insertReference')}
        </button>
        <button
          type="button"
          className="button button-primary"
          disabled={locked || !hasModels}
          onClick={() => editorRef.current && props.onSubmit(editorRef.current)}
        >
          {props.isSubmitting && <span className="spinner" aria-hidden />}
          {submitLabel}
          {!props.isSubmitting && (
            <span className="edit-task-cost">
              <Coins size={14} aria-hidden />
              {props.pointsCost}
            </span>
          )}
        </button>
      </div>
    </div>
  )
}
