import { useTranslation } from 'react-i18next'
import { buildPageNumbers, libraryPageSizes, type PageSlice } from './libraryModel'
import type { LibraryNamespace } from './useTaggedLibrary'

interface Props {
  namespace: LibraryNamespace
  slice: PageSlice<unknown>
  pageSize: number
  onPageChange: (page: number) => void
  onPageSizeChange: (size: number) => void
}

export function LibraryPagination({ namespace: ns, slice, pageSize, onPageChange, onPageSizeChange }: Props) {
  const { t } = useTranslation()
  const { page, totalPages } = slice
  return (
    <nav className="library-pagination" aria-label={t(`${ns}.paginationAria`)}>
      <span>{t(`${ns}.paginationSummary`, { total: slice.total, page, totalPages })}</span>
      <label className="library-page-size">
        <span>{t(`${ns}.perPage`)}</span>
        <select className="input" value={pageSize} onChange={(event) => onPageSizeChange(Number(event.target.value))}>
          {libraryPageSizes.map((size) => (
            <option key={size} value={size}>
              {t(`${ns}.itemsUnit`, { count: size })}
            </option>
          ))}
        </select>
      </label>
      <div className="button-row">
        <button type="button" className="button" disabled={page <= 1} onClick={() => onPageChange(page - 1)}>
          {t(`${ns}.prevPage`)}
        </button>
        {buildPageNumbers(page, totalPages).map((entry, index) =>
          entry === 'ellipsis' ? (
            <span key={`gap-${index}`} className="library-ellipsis">
              …
            </span>
          ) : (
            <button
              key={entry}
              type="button"
              className={entry === page ? 'button button-primary' : 'button'}
              aria-current={entry === page ? 'page' : undefined}
              onClick={() => onPageChange(entry)}
            >
              {entry}
            </button>
          ),
        )}
        <button type="button" className="button" disabled={page >= totalPages} onClick={() => onPageChange(page + 1)}>
          {t(`${ns}.nextPage`)}
        </button>
      </div>
    </nav>
  )
}
