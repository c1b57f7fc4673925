// Small controls of the create dialog: a section switch, a select over a
// resolved choice, a count input and the smart/manual selection block. A
// section tells its fields what keeps Run disabled; each shows its own part.
import { createContext, useContext, useId, type ReactNode } from 'react'
import { useTranslation } from 'react-i18next'
import type { ProductOption } from '../../../shared/features/vocabulary'
import type { WorkflowSelectionMode } from '../model'
import { clampCount, maxCount, minCount, toggleTick, type Choice, type SelectionSettings } from './dialogSettings'

// What a field is missing for Run, by field key; the key "" is the section's own.
export type MissingTexts = Readonly<Record<string, string>>
const MissingContext = createContext<MissingTexts>({})

export function MissingNote({ text }: { text?: string }) {
  return text ? <p className="wf-missing">{text}</p> : null
}

function FieldMissing({ field }: { field: string }) {
  return <MissingNote text={useContext(MissingContext)[field]} />
}

interface SectionProps {
  section: string
  label: string
  hint?: string
  on: boolean
  locked?: boolean
  missing?: MissingTexts
  onToggle?: (on: boolean) => void
  children?: ReactNode
}

export function DialogSection({ section, label, hint, on, locked, missing = {}, onToggle, children }: SectionProps) {
  return (
    <section className="wf-section" data-section={section}>
      <div className="row-between">
        <div>
          <span className="field-label">{label}</span>
          {hint && <p className="hint">{hint}</p>}
          <MissingNote text={missing['']} />
        </div>
        <button
          type="button"
          role="switch"
          aria-label={label}
          aria-checked={on}
          className="switch"
          disabled={locked}
          onClick={() => onToggle?.(!on)}
        >
          <span className="switch-thumb" />
        </button>
      </div>
      {on && children && (
        <MissingContext.Provider value={missing}>
          <div className="wf-section-fields">{children}</div>
        </MissingContext.Provider>
      )}
    </section>
  )
}

interface ChoiceProps {
  field: string
  label: string
  placeholder: string
  choice: Choice
  onChange: (value: string) => void
}

export function ChoiceSelect({ field, label, placeholder, choice, onChange }: ChoiceProps) {
  const id = useId()
  return (
    <div className="form-field" data-field={field}>
      <label htmlFor={id} className="field-label">
        {label}
      </label>
      <select id={id} className="input" disabled={choice.options.length === 0} value={choice.value} onChange={(e) => onChange(e.target.value)}>
        <option value="" disabled>
          {placeholder}
        </option>
        {choice.options.map((option) => (
          <option key={option.value} value={option.value}>
            {option.label}
          </option>
        ))}
      </select>
      <FieldMissing field={field} />
    </div>
  )
}

interface CountProps {
  field: string
  label: string
  value: number
  onChange: (value: number) => void
}

export function CountInput({ field, label, value, onChange }: CountProps) {
  const id = useId()
  return (
    <div className="form-field" data-field={field}>
      <label htmlFor={id} className="field-label">
        {label}
      </label>
      <input
        id={id}
        className="input wf-count"
        type="number"
        min={minCount}
        max={maxCount}
        step={1}
        value={value}
        onChange={(e) => onChange(clampCount(e.target.value))}
      />
    </div>
  )
}

interface TickListProps {
  field: string
  label: string
  options: readonly ProductOption[]
  // Why there are no options, shown in their place.
  noOptionsText: string
  ticked: readonly string[]
  onChange: (ticked: string[]) => void
}

export function TickList({ field, label, options, noOptionsText, ticked, onChange }: TickListProps) {
  return (
    <div className="form-field" data-field={field}>
      <span className="field-label">{label}</span>
      {options.length === 0 ? (
        <p className="hint">{noOptionsText}</p>
      ) : (
        <div role="group" aria-label={label} className="choice-group">
          {options.map((option) => (
            <label key={option.value} className="choice">
              <input type="checkbox" checked={ticked.includes(option.value)} onChange={() => onChange(toggleTick(ticked, option.value))} />
              {option.label}
            </label>
          ))}
        </div>
      )}
      <FieldMissing field={field} />
    </div>
  )
}

interface SelectionProps {
  field: string
  sourceLabel: string
  manualLabel: string
  countLabel: string
  options: readonly ProductOption[]
  noOptionsText: string
  value: SelectionSettings
  onChange: (value: SelectionSettings) => void
}

// Smart planning with a count, or a manual pick from the fetched options.
export function SelectionFields({ field, sourceLabel, manualLabel, countLabel, options, noOptionsText, value, onChange }: SelectionProps) {
  const { t } = useTranslation()
  const name = useId()
  const modes: [WorkflowSelectionMode, string][] = [
    ['smart', t('workflowAutomation.smartPlan')],
    ['manual', manualLabel],
  ]
  return (
    <>
      <div className="form-field" data-field={`${field}-mode`}>
        <span className="field-label">{sourceLabel}</span>
        <div role="radiogroup" aria-label={sourceLabel} className="choice-group">
          {modes.map(([mode, label]) => (
            <label key={mode} className="choice">
              <input type="radio" name={name} value={mode} checked={value.mode === mode} onChange={() => onChange({ ...value, mode })} />
              {label}
            </label>
          ))}
        </div>
      </div>
      {value.mode === 'smart' ? (
        <>
          <CountInput field={`${field}-count`} label={countLabel} value={value.count} onChange={(count) => onChange({ ...value, count })} />
          {options.length === 0 && <p className="hint">{noOptionsText}</p>}
        </>
      ) : (
        <TickList
          field={`${field}-ticks`}
          label={manualLabel}
          options={options}
          noOptionsText={noOptionsText}
          ticked={value.ticked}
          onChange={(ticked) => onChange({ ...value, ticked })}
        />
      )}
      <FieldMissing field={field} />
    </>
  )
}
