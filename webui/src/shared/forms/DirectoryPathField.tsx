import { FolderOpen } from 'lucide-react'
import { useTranslation } from 'react-i18next'

interface Props {
  fieldKey: string
  label: string
  required?: boolean
  placeholder?: string
  value: string
  onlyCustomDirectory?: boolean
  onChange: (value: string) => void
  onPickDirectory: (key: string) => void
}

const isCode = (value: string) => value === '0' || value === '1'

export function DirectoryPathField(props: Props) {
  const { t } = useTranslation()
  const { fieldKey, value, onChange, onPickDirectory } = props
  const pathBox = (
    <div className="path-row">
      <input
        className="input"
        readOnly
        value={isCode(value) ? '' : value}
        placeholder={props.placeholder ?? t('task.form.inputPlaceholder', { label: props.label })}
        aria-label={props.label}
        aria-required={props.required || undefined}
      />
      <button type="button" className="button" onClick={() => onPickDirectory(fieldKey)}>
        <FolderOpen size={14} aria-hidden />
        {t('task.directoryPath.pickFolder')}
      </button>
    </div>
  )
  if (props.onlyCustomDirectory) return pathBox

  const choice = value === '0' ? 'source' : value === '1' ? 'overwrite' : 'custom'
  const choices = [
    { id: `${fieldKey}-source-dir`, name: 'source', label: t('task.directoryPath.sourceDir'), next: '0' },
    { id: `${fieldKey}-overwrite`, name: 'overwrite', label: t('task.directoryPath.overwrite'), next: '1' },
    { id: `${fieldKey}-custom-dir`, name: 'custom', label: t('task.directoryPath.customDir'), next: isCode(value) ? '' : value },
  ]
  return (
    <div className="directory-field">
      <div role="radiogroup" aria-label={props.label} className="choice-group">
        {choices.map((c) => (
          <label key={c.id} htmlFor={c.id} className="choice">
            <input
              id={c.id}
              type="radio"
              name={`${fieldKey}-directory`}
              checked={choice === c.name}
              onChange={() => onChange(c.next)}
            />
            {c.label}
          </label>
        ))}
      </div>
      {choice === 'custom' && pathBox}
    </div>
  )
}
