import * as Popover from '@radix-ui/react-popover'
import { CalendarDays } from 'lucide-react'
import { useState } from 'react'
import { useTranslation } from 'react-i18next'
import { Calendar } from './Calendar'
import { formatDay, parseDay } from './records'

interface Props {
  id: string
  label: string
  // A day as "yyyy-MM-dd", or empty.
  value: string
  onChange: (day: string) => void
}

export function RecordsDateField({ id, label, value, onChange }: Props) {
  const { t } = useTranslation()
  const [open, setOpen] = useState(false)
  const chosen = parseDay(value)

  function pick(day: Date) {
    const text = formatDay(day)
    onChange(text === value ? '' : text)
    setOpen(false)
  }

  return (
    <div className="form-field">
      <label className="field-label" htmlFor={id}>
        {label}
      </label>
      <Popover.Root open={open} onOpenChange={setOpen}>
        <Popover.Trigger asChild>
          <button id={id} type="button" className="button records-date-button">
            <CalendarDays size={14} aria-hidden />
            {chosen ? (
              <span>{formatDay(chosen)}</span>
            ) : (
              <span className="records-muted">{t('task.records.selectDate')}</span>
            )}
          </button>
        </Popover.Trigger>
        <Popover.Portal>
          <Popover.Content align="start" sideOffset={10} className="records-popover">
            <Calendar selected={chosen} onSelect={pick} />
          </Popover.Content>
        </Popover.Portal>
      </Popover.Root>
    </div>
  )
}
