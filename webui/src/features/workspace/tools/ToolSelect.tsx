// A select of a tool: the placeholder while nothing is chosen, disabled
// without options or when `disabled`.
import type { FormOption } from '../../../shared/forms/taskFormState'

export function ToolSelect(props: {
  label: string
  options: FormOption[]
  value: string
  placeholder: string
  emptyPlaceholder: string
  onChange(value: string): void
  disabled?: boolean
  className?: string
}) {
  const empty = props.options.length === 0
  return (
    <select
      className={props.className ?? 'workspace-tool-select'}
      aria-label={props.label}
      value={empty ? '' : props.value}
      disabled={props.disabled || empty}
      onChange={(event) => props.onChange(event.target.value)}
    >
      {(empty || props.value === '') && (
        <option value="" disabled>
          {empty ? props.emptyPlaceholder : props.placeholder}
        </option>
      )}
      {props.options.map((option) => (
        <option key={option.value} value={option.value}>
          {option.label}
        </option>
      ))}
    </select>
  )
}

// The confirm button of a tool: its cost, or "Processing…" while submitting.
export function ConfirmButton(props: { cost: number; submitting: boolean; onClick(): void; texts: { confirm: string; processing: string; cost: string } }) {
  return (
    <button type="button" className="workspace-tool-confirm" disabled={props.submitting} title={props.texts.cost} onClick={props.onClick}>
      {props.submitting ? (
        props.texts.processing
      ) : (
        <>
          {props.texts.confirm}
          <span className="workspace-tool-coin" aria-hidden>
            ●
          </span>
          <span className="workspace-tool-cost">{props.cost}</span>
        </>
      )}
    </button>
  )
}
