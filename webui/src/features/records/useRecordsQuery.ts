import { useCallback, useEffect, useMemo, useRef, useState } from 'react'
import { ipc } from '../../shared/ipc'
import type { TaskPageResult } from '../../shared/ipc/types'
import {
  buildPageQuery,
  isPageSize,
  pageCountOf,
  readStoredPageSize,
  storePageSize,
  type RecordsFilters,
  type StorageLike,
} from './records'

export const searchDebounceMs = 300

const emptyPage: TaskPageResult = { tasks: [], total: 0 }

function localStorageOrNone(): StorageLike | undefined {
  try {
    return window.localStorage
  } catch {
    return undefined
  }
}

// Filters, paging and the page query of the records table. The table counts
// as loading only while a query for a new key is out, so the regular
// re-queries driven by `refreshKey` refresh it silently.
export function useRecordsQuery(refreshKey: number) {
  const [searchText, setSearchText] = useState('')
  const [debouncedSearch, setDebouncedSearch] = useState('')
  const [status, setStatus] = useState('all')
  const [createdFrom, setCreatedFrom] = useState('')
  const [createdTo, setCreatedTo] = useState('')
  const [page, setPage] = useState(1)
  const [pageSize, setPageSize] = useState(() => readStoredPageSize(localStorageOrNone()))
  const [settled, setSettled] = useState<{ key: string | null; result: TaskPageResult }>({ key: null, result: emptyPage })
  const latestQuery = useRef(0)

  useEffect(() => {
    if (searchText === debouncedSearch) return
    const timer = setTimeout(() => {
      setDebouncedSearch(searchText)
      setPage(1)
    }, searchDebounceMs)
    return () => clearTimeout(timer)
  }, [searchText, debouncedSearch])

  const filters: RecordsFilters = useMemo(
    () => ({ status, createdFrom, createdTo, search: debouncedSearch }),
    [status, createdFrom, createdTo, debouncedSearch],
  )
  const queryKey = JSON.stringify([page, pageSize, status, createdFrom, createdTo, debouncedSearch])
  const loading = settled.key !== queryKey
  const result = settled.result

  useEffect(() => {
    const query = ++latestQuery.current
    const key = queryKey
    const settle = (next: TaskPageResult) => {
      if (query === latestQuery.current) setSettled({ key, result: next })
    }
    ipc.listTasksPage(buildPageQuery(page, pageSize, filters)).then(settle, () => settle(emptyPage))
    // eslint-disable-next-line react-hooks/exhaustive-deps -- the key stands for page, size and filters
  }, [queryKey, refreshKey])

  useEffect(() => () => {
    latestQuery.current += 1
  }, [])

  const pageCount = pageCountOf(result.total, pageSize)
  const shownPage = Math.min(page, pageCount)

  useEffect(() => {
    if (page > pageCount) setPage(pageCount)
  }, [page, pageCount])

  // The cloud refresh re-reads the page shown when it answers (filters may
  // change during the sync); its failure is the caller's to report.
  const current = useRef({ shownPage, pageSize, filters, queryKey })
  current.current = { shownPage, pageSize, filters, queryKey }
  const requery = useCallback(async () => {
    const query = ++latestQuery.current
    const { shownPage, pageSize, filters, queryKey } = current.current
    const next = await ipc.listTasksPage(buildPageQuery(shownPage, pageSize, filters))
    if (query === latestQuery.current) setSettled({ key: queryKey, result: next })
  }, [])

  const resetToFirstPage = <T,>(setter: (value: T) => void) => (value: T) => {
    setter(value)
    setPage(1)
  }

  return {
    searchText,
    setSearchText,
    status,
    setStatus: resetToFirstPage(setStatus),
    createdFrom,
    setCreatedFrom: resetToFirstPage(setCreatedFrom),
    createdTo,
    setCreatedTo: resetToFirstPage(setCreatedTo),
    page,
    setPage,
    pageSize,
    setPageSize(size: number) {
      if (!isPageSize(size)) return
      setPageSize(size)
      setPage(1)
      storePageSize(localStorageOrNone(), size)
    },
    resetFilters() {
      setSearchText('')
      setStatus('all')
      setCreatedFrom('')
      setCreatedTo('')
      setPage(1)
    },
    filters,
    queryKey,
    loading,
    result,
    pageCount,
    shownPage,
    requery,
  }
}
