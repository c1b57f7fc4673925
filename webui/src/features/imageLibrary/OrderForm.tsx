import { useTranslation } from 'react-i18next'
import { fieldOptions, normalizeFieldType, type FormValues } from '../../shared/forms/taskFormState'
import type { TaskFormField } from '../../shared/ipc/types'
import { ImageSelectField } from '../../shared/media/ImageSelectField'

interface Props {
  fields: readonly TaskFormField[]
  rightColumn: string[][]
  values: FormValues
  onChange: (key: string, value: unknown) => void
}

const text = (value: unknown) => (typeof value === 'string' || typeof value === 'number' ? String(value) : '')

// The order form: the reference image on the left, the named fields in rows on the right.
export function OrderForm({ fields, rightColumn, values, onChange }: Props) {
  const { t } = useTranslation()
  const byKey = new Map(fields.map((field) => [field.key, field]))

  const control = (key: string) => {
    const field = byKey.get(key)
    if (!field) return null
    const value = values[key]
    const label = `${field.label}${field.required ? ' *' : ''}`
    const type = String(field.type ?? '').trim().toLowerCase()
    const kind = normalizeFieldType(field.type)
    let widget
    if (type === 'image_select' || type === 'imageselect') {
      widget = <ImageSelectField field={field} value={value} onChange={(next) => onChange(key, next)} />
    } else if (kind === 'textarea') {
      widget = (
        <textarea
          className="input"
          aria-label={field.label}
          rows={4}
          value={text(value)}
          placeholder={field.placeholder ?? t('task.form.inputPlaceholder', { label: field.label })}
          onChange={(event) => onChange(key, event.target.value)}
        />
      )
    } else if (kind === 'select') {
      widget = (
        <select className="input" aria-label={field.label} value={text(value)} onChange={(event) => onChange(key, event.target.value)}>
          <option value="">{field.placeholder ?? t('task.form.selectPlaceholder', { label: field.label })}</option>
          {fieldOptions(field, values).map((option) => (
            <option key={option.value} value={option.value}>
              {option.label}
            </option>
          ))}
        </select>
      )
    } else {
      widget = (
        <input
          className="input"
          aria-label={field.label}
          value={text(value)}
          placeholder={field.placeholder ?? t('task.form.inputPlaceholder', { label: field.label })}
          onChange={(event) => onChange(key, event.target.value)}
        />
      )
    }
    return (
      <div key={key} className="order-field" data-field={key}>
        <span>{label}</span>
        {widget}
      </div>
    )
  }

  return (
    <div className="order-form">
      <div className="order-column">{control('reference_image')}</div>
      <div className="order-column">
        {rightColumn.map((row) => (
          <div key={row.join()} className="order-row">
            {row.map(control)}
          </div>
        ))}
      </div>
    </div>
  )
}
