import {
  addMonths,
  eachDayOfInterval,
  endOfMonth,
  endOfWeek,
  isSameDay,
  isSameMonth,
  startOfMonth,
  startOfWeek,
} from 'date-fns'
import { zhCN } from 'date-fns/locale'
import { ChevronLeft, ChevronRight } from 'lucide-react'
import { useState } from 'react'

interface Props {
  selected?: Date
  onSelect: (day: Date) => void
}

// The records filter's calendar always speaks the Simplified Chinese calendar.
const calendarLocale = 'zh-CN'
const weekOptions = { locale: zhCN }
const captionFormat = new Intl.DateTimeFormat(calendarLocale, { year: 'numeric', month: 'long' })
const weekdayFormat = new Intl.DateTimeFormat(calendarLocale, { weekday: 'narrow' })
const dayLabelFormat = new Intl.DateTimeFormat(calendarLocale, { dateStyle: 'long' })

// A single-date month calendar that also shows the neighbouring months' days.
export function Calendar({ selected, onSelect }: Props) {
  const [month, setMonth] = useState(() => startOfMonth(selected ?? new Date()))
  const days = eachDayOfInterval({
    start: startOfWeek(month, weekOptions),
    end: endOfWeek(endOfMonth(month), weekOptions),
  })
  const previous = addMonths(month, -1)
  const next = addMonths(month, 1)

  return (
    <div className="calendar" lang={calendarLocale}>
      <div className="calendar-caption">
        <button
          type="button"
          className="icon-button"
          aria-label={captionFormat.format(previous)}
          onClick={() => setMonth(previous)}
        >
          <ChevronLeft size={16} aria-hidden />
        </button>
        <span className="calendar-month" aria-live="polite">
          {captionFormat.format(month)}
        </span>
        <button type="button" className="icon-button" aria-label={captionFormat.format(next)} onClick={() => setMonth(next)}>
          <ChevronRight size={16} aria-hidden />
        </button>
      </div>
      <div className="calendar-grid" role="grid">
        {days.slice(0, 7).map((day) => (
          <span key={`weekday-${day.getDay()}`} className="calendar-weekday" role="columnheader">
            {weekdayFormat.format(day)}
          </span>
        ))}
        {days.map((day) => {
          const chosen = selected !== undefined && isSameDay(day, selected)
          const classes = ['calendar-day', isSameMonth(day, month) ? '' : 'calendar-day--outside', chosen ? 'calendar-day--selected' : '']
          return (
            <button
              key={day.getTime()}
              type="button"
              role="gridcell"
              aria-selected={chosen}
              aria-label={dayLabelFormat.format(day)}
              className={classes.filter(Boolean).join(' ')}
              onClick={() => onSelect(day)}
            >
              {day.getDate()}
            </button>
          )
        })}
      </div>
    </div>
  )
}
