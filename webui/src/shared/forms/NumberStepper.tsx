import { Minus, Plus } from 'lucide-react'
import { stepNumber } from './numberStepper'

interface Props {
  id?: string
  min?: number | null
  max?: number | null
  step?: number | null
  value: string
  placeholder?: string
  required?: boolean
  onChange: (value: string) => void
}

export function NumberStepper({ id, min, max, step, value, placeholder, required, onChange }: Props) {
  const press = (direction: 1 | -1) => onChange(stepNumber(value, direction, { min, max, step }))
  return (
    <div className="number-stepper">
      <button type="button" className="icon-button" aria-label="减少数值" onClick={() => press(-1)}>
        <Minus size={14} aria-hidden />
      </button>
      <input
        id={id}
        className="input"
        inputMode="decimal"
        value={value}
        placeholder={placeholder}
        aria-required={required || undefined}
        onChange={(event) => onChange(event.target.value)}
      />
      <button type="button" className="icon-button" aria-label="增加数值" onClick={() => press(1)}>
        <Plus size={14} aria-hidden />
      </button>
    </div>
  )
}
