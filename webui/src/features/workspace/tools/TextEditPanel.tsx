// The text-edit panel: one text area per recognised line, the model select and
// the submit button with the points cost.
import { Coins } from 'lucide-react'
import type { CSSProperties } from 'react'
import { useTranslation } from 'react-i18next'
import type { ModelOption } from './PromptBar'
import { ToolSelect } from './ToolSelect'

export interface TextEditPanelProps {
  style?: CSSProperties
  recognizing: boolean
  lines: string[]
  onLineChange: (index: number, text: string) => void
  modelOptions: ModelOption[]
  modelValue: string
  onModelChange: (value: string) => void
  pointsCost: number
  hasDefinition: boolean
  isSubmitting: boolean
  onSubmit: () => void
}

// Rows of a line's text area: its line count plus one per 36 characters, 2 to 8.
export const lineRows = (text: string) => Math.min(8, Math.max(2, text.split('\n').length + Math.ceil(text.length / 36)))

export function TextEditPanel(props: TextEditPanelProps) {
  const { t } = useTranslation()
  const hasModels = props.modelOptions.length > 0
  return (
    <div className="workspace-floating-panel text-edit-panel" style={props.style} data-testid="text-edit-panel">
      <h2 className="text-edit-title">{t('productWorkspace.textEdit.title')}</h2>
      <div className="text-edit-lines">
        {props.recognizing ? (
          <p className="text-edit-status">
            <span className="spinner" aria-hidden />
            {t('productWorkspace.textEdit.recognizing')}
          </p>
        ) : props.lines.length === 0 ? (
          <p className="text-edit-status">{t('productWorkspace.textEdit.noResult')}</p>
        ) : (
          props.lines.map((line, index) => (
            <textarea
              key={index}
              className="input"
              rows={lineRows(line)}
              spellCheck={false}
              value={line}
              onChange={(event) => props.onLineChange(index, event.target.value)}
            />
          ))
        )}
      </div>
      <div className="text-edit-footer">
        <ToolSelect
          className="input"
          label={t('productWorkspace.textEdit.modelLabel')}
          options={props.modelOptions}
          value={props.modelValue}
          placeholder={t('productWorkspace.textEdit.modelPlaceholder')}
          emptyPlaceholder={t('productWorkspace.editTasks.noModels')}
          onChange={props.onModelChange}
        />
        <button
          type="button"
          className="button button-primary"
          disabled={props.recognizing || props.isSubmitting || !props.hasDefinition || !hasModels}
          onClick={props.onSubmit}
        >
          {props.isSubmitting && <span className="spinner" aria-hidden />}
          {props.isSubmitting ? t('productWorkspace.editTasks.submitting') : t('productWorkspace.editTasks.applyChanges')}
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
