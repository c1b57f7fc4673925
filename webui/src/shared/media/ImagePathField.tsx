import { ImagePlus } from 'lucide-react'
import { useTranslation } from 'react-i18next'

interface Props {
  id?: string
  fieldKey: string
  label: string
  required?: boolean
  placeholder?: string
  value: string
  onChange: (value: string) => void
  onPickFile: (key: string) => void
}

export function ImagePathField({ id, fieldKey, label, required, placeholder, value, onChange, onPickFile }: Props) {
  const { t } = useTranslation()
  return (
    <div className="path-row">
      <input
        id={id}
        className="input"
        value={value}
        placeholder={placeholder ?? t('task.form.inputPlaceholder', { label })}
        aria-required={required || undefined}
        onChange={(event) => onChange(event.target.value)}
      />
      <button type="button" className="button" onClick={() => onPickFile(fieldKey)}>
        <ImagePlus size={14} aria-hidden />
        {t('task.imagePath.pickImage')}
      </button>
    </div>
  )
}
