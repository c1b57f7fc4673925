import type { FormEvent, ReactNode } from 'react'
import { useTranslation } from 'react-i18next'
import { toast } from 'sonner'
import type { TaskFormField } from '../ipc/types'
import { BrushMaskCanvasField } from '../media/BrushMaskCanvasField'
import { ColorPaletteField } from '../media/ColorPaletteField'
import { ImagePathField } from '../media/ImagePathField'
import { ImageSelectField } from '../media/ImageSelectField'
import { TaskFileField } from '../media/TaskFileField'
import { DirectoryPathField } from './DirectoryPathField'
import { NumberStepper } from './NumberStepper'
import { fieldOptions, isFieldValueEmpty, normalizeFieldType, switchIsOn, type FieldKind, type FormValues } from './taskFormState'

export interface TaskFormProps {
  fields: readonly TaskFormField[]
  formId: string
  formValues: FormValues
  onChangeField: (key: string, value: unknown) => void
  onPickFile: (key: string) => void
  onPickDirectory: (key: string) => void
  onSubmit: () => void
}

const shownText = (value: unknown) => (typeof value === 'string' || typeof value === 'number' ? String(value) : '')
const inputId = (formId: string, key: string) => `${formId}-${key}`
// Kinds whose widget is one control carrying the field's id; the others are
// groups named through aria-labelledby or their own labels.
const labelledKinds = new Set<FieldKind>(['text', 'number', 'textarea', 'select', 'switch', 'image_path'])

export function TaskForm({ fields, formId, formValues, onChangeField, onPickFile, onPickDirectory, onSubmit }: TaskFormProps) {
  const { t } = useTranslation()

  function submit(event: FormEvent) {
    event.preventDefault()
    const missing = fields.find((field) => field.required && isFieldValueEmpty(field, formValues[field.key]))
    if (missing) {
      toast.error(t('task.form.fillRequired', { label: missing.label }))
      return
    }
    onSubmit()
  }

  function control(field: TaskFormField): ReactNode {
    const key = field.key
    const id = inputId(formId, key)
    const value = formValues[key]
    const change = (next: unknown) => onChangeField(key, next)
    const placeholder = field.placeholder ?? t('task.form.inputPlaceholder', { label: field.label })
    const kind = normalizeFieldType(field.type)
    const options = ['radio', 'checkbox', 'select'].includes(kind) ? fieldOptions(field, formValues) : []
    const noOptions = <p className="hint">{t('task.form.noOptionsHint')}</p>

    switch (kind) {
      case 'number':
        return (
          <NumberStepper id={id} min={field.min} max={field.max} step={field.step} value={shownText(value)}
            placeholder={placeholder} required={field.required} onChange={change} />
        )
      case 'textarea':
        return <textarea id={id} className="input" rows={4} value={shownText(value)} placeholder={placeholder} onChange={(e) => change(e.target.value)} />
      case 'radio':
        return options.length === 0 ? noOptions : (
          <div role="radiogroup" aria-labelledby={`${id}-label`} className="choice-group">
            {options.map((option) => (
              <label key={option.value} htmlFor={`${key}-${option.value}`} className="choice">
                <input id={`${key}-${option.value}`} type="radio" name={id} checked={value === option.value} onChange={() => change(option.value)} />
                {option.label}
              </label>
            ))}
          </div>
        )
      case 'checkbox': {
        const ticked = Array.isArray(value) ? value : []
        return options.length === 0 ? noOptions : (
          <div role="group" aria-labelledby={`${id}-label`} className="choice-group">
            {options.map((option) => (
              <label key={option.value} className="choice">
                <input
                  type="checkbox"
                  checked={ticked.includes(option.value)}
                  onChange={(e) => change(e.target.checked ? [...ticked, option.value] : ticked.filter((v) => v !== option.value))}
                />
                {option.label}
              </label>
            ))}
          </div>
        )
      }
      case 'select':
        return (
          <>
            <select id={id} className="input" disabled={options.length === 0} value={shownText(value)} onChange={(e) => change(e.target.value)}>
              <option value="" disabled>
                {field.placeholder ?? t('task.form.selectPlaceholder', { label: field.label })}
              </option>
              {options.map((option) => (
                <option key={option.value} value={option.value}>
                  {option.label}
                </option>
              ))}
            </select>
            {options.length === 0 && noOptions}
          </>
        )
      case 'image_path':
        return <ImagePathField id={id} fieldKey={key} label={field.label} required={field.required} placeholder={field.placeholder ?? undefined}
          value={shownText(value)} onChange={change} onPickFile={onPickFile} />
      case 'image_select':
        return <ImageSelectField field={field} value={value} onChange={change} />
      case 'directory_path':
        return <DirectoryPathField fieldKey={key} label={field.label} required={field.required} placeholder={field.placeholder ?? undefined}
          value={shownText(value)} onlyCustomDirectory={field.onlyCustomDirectory === true} onChange={change} onPickDirectory={onPickDirectory} />
      case 'taskfile':
        return <TaskFileField field={field} value={value} onChange={change} />
      case 'brush_mask_canvas':
        return <BrushMaskCanvasField field={field} value={value} onChange={change} />
      case 'color_palette':
        return <ColorPaletteField field={field} value={value} onChange={change} />
      case 'switch': {
        const on = switchIsOn(value)
        return (
          <button id={id} type="button" role="switch" aria-checked={on} className="switch" onClick={() => change(!on)}>
            <span className="switch-thumb" />
          </button>
        )
      }
      default:
        return <input id={id} className="input" value={shownText(value)} placeholder={placeholder} onChange={(e) => change(e.target.value)} />
    }
  }

  return (
    <form id={formId} noValidate className="task-form" onSubmit={submit}>
      {fields.map((field) => {
        const id = inputId(formId, field.key)
        const caption = (
          <>
            {field.label}
            {field.required && <span className="required-mark">*</span>}
          </>
        )
        return (
          <div key={field.key} className="form-field" data-field={field.key}>
            {labelledKinds.has(normalizeFieldType(field.type)) ? (
              <label id={`${id}-label`} htmlFor={id} className="field-label">
                {caption}
              </label>
            ) : (
              <span id={`${id}-label`} className="field-label">
                {caption}
              </span>
            )}
            {control(field)}
          </div>
        )
      })}
    </form>
  )
}
