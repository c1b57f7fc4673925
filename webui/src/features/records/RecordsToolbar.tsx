import { Search } from 'lucide-react'
import { useId } from 'react'
import { useTranslation } from 'react-i18next'
import { RecordsDateField } from './RecordsDateField'
import { statusOptions } from './records'

interface Props {
  searchText: string
  onSearchTextChange: (text: string) => void
  status: string
  onStatusChange: (status: string) => void
  createdFrom: string
  onCreatedFromChange: (day: string) => void
  createdTo: string
  onCreatedToChange: (day: string) => void
  filtersActive: boolean
  onResetFilters: () => void
}

export function RecordsToolbar(props: Props) {
  const { t } = useTranslation()
  const id = useId()

  return (
    <div className="records-toolbar">
      <div className="form-field records-search">
        <label className="field-label" htmlFor={`${id}-search`}>
          {t('task.records.searchFileLabel')}
        </label>
        <div className="records-search-box">
          <Search size={14} aria-hidden />
          <input
            id={`${id}-search`}
            className="input"
            type="search"
            value={props.searchText}
            placeholder={t('task.records.searchFilePlaceholder')}
            onChange={(event) => props.onSearchTextChange(event.target.value)}
          />
        </div>
      </div>
      <div className="form-field">
        <label className="field-label" htmlFor={`${id}-status`}>
          {t('task.records.statusLabel')}
        </label>
        <select
          id={`${id}-status`}
          className="input"
          value={props.status}
          title={t('task.records.statusPlaceholder')}
          onChange={(event) => props.onStatusChange(event.target.value)}
        >
          {statusOptions.map((option) => (
            <option key={option.value} value={option.value}>
              {t(option.labelKey)}
            </option>
          ))}
        </select>
      </div>
      <RecordsDateField
        id={`${id}-from`}
        label={t('task.records.dateFromLabel')}
        value={props.createdFrom}
        onChange={props.onCreatedFromChange}
      />
      <RecordsDateField
        id={`${id}-to`}
        label={t('task.records.dateToLabel')}
        value={props.createdTo}
        onChange={props.onCreatedToChange}
      />
      {props.filtersActive && (
        <button type="button" className="button records-reset" onClick={props.onResetFilters}>
          {t('task.records.resetFilters')}
        </button>
      )}
    </div>
  )
}
