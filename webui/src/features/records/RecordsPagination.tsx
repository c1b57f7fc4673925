import { useId } from 'react'
import { useTranslation } from 'react-i18next'
import { pageButtons } from '../../shared/ui/pagination'
import { pageSizes } from './records'

interface Props {
  total: number
  page: number
  pageCount: number
  pageSize: number
  onPageChange: (page: number) => void
  onPageSizeChange: (size: number) => void
  jumpText: string
  onJumpTextChange: (text: string) => void
  onGoToPage: () => void
}

export function RecordsPagination(props: Props) {
  const { t } = useTranslation()
  const id = useId()
  const { page, pageCount } = props

  return (
    <nav className="records-pagination" aria-label={t('task.records.paginationAria')}>
      <span className="records-summary">
        {t('task.records.paginationSummary', { total: props.total, page, totalPages: pageCount })}
      </span>
      <label className="records-page-size">
        <span>{t('task.records.perPage')}</span>
        <select
          className="input"
          value={props.pageSize}
          onChange={(event) => props.onPageSizeChange(Number(event.target.value))}
        >
          {pageSizes.map((size) => (
            <option key={size} value={size}>
              {t('task.records.perPageCount', { count: size })}
            </option>
          ))}
        </select>
      </label>
      <div className="button-row">
        <button type="button" className="button" disabled={page <= 1} onClick={() => props.onPageChange(page - 1)}>
          {t('task.records.prevPage')}
        </button>
        {pageButtons(page, pageCount).map((item, index) =>
          item === 'ellipsis' ? (
            <span key={`ellipsis-${index}`} className="records-ellipsis">
              …
            </span>
          ) : (
            <button
              key={item}
              type="button"
              className={item === page ? 'button button-primary' : 'button'}
              aria-current={item === page ? 'page' : undefined}
              onClick={() => props.onPageChange(item)}
            >
              {item}
            </button>
          ),
        )}
        <button
          type="button"
          className="button"
          disabled={page >= pageCount}
          onClick={() => props.onPageChange(page + 1)}
        >
          {t('task.records.nextPage')}
        </button>
      </div>
      <form
        className="records-jump"
        onSubmit={(event) => {
          event.preventDefault()
          props.onGoToPage()
        }}
      >
        <input
          id={`${id}-jump`}
          className="input"
          inputMode="numeric"
          aria-label={t('task.records.goToPageAria')}
          placeholder={t('task.records.pageNumberPlaceholder')}
          value={props.jumpText}
          onChange={(event) => props.onJumpTextChange(event.target.value)}
        />
        <button type="submit" className="button">
          {t('task.records.goToPage')}
        </button>
      </form>
    </nav>
  )
}
