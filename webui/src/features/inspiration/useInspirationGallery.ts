import { useCallback, useEffect, useRef, useState } from 'react'
import { useTranslation } from 'react-i18next'
import { toast } from 'sonner'
import type { InspirationClient, InspirationFilters } from './inspirationClient'
import { searchDebounceMs, type InspirationCategory, type InspirationEntry, type InspirationMediaFilter } from './inspirationModel'

const messageOf = (error: unknown) => (error instanceof Error ? error.message : typeof error === 'string' ? error : '')

// The gallery's list: page 1 is reloaded on every change of token, language or
// filter; further pages are appended one request at a time. A reply of a list
// that has since been replaced is dropped, so the newest filters decide.
export function useInspirationGallery(client: InspirationClient, accessToken: string) {
  const { t, i18n } = useTranslation()
  const language = i18n.language
  const token = accessToken.trim()
  const [categories, setCategories] = useState<InspirationCategory[]>([])
  const [entries, setEntries] = useState<InspirationEntry[]>([])
  const [page, setPage] = useState(1)
  const [hasMore, setHasMore] = useState(false)
  const [loading, setLoading] = useState(token !== '')
  const [loadingMore, setLoadingMore] = useState(false)
  const [error, setError] = useState('')
  const [categoryId, setCategoryId] = useState('all')
  const [mediaType, setMediaType] = useState<InspirationMediaFilter>('all')
  const [searchText, setSearchText] = useState('')
  const [search, setSearch] = useState('')
  const generation = useRef(0)
  const loadMoreRunning = useRef(false)

  useEffect(() => {
    const timer = setTimeout(() => setSearch(searchText.trim()), searchDebounceMs)
    return () => clearTimeout(timer)
  }, [searchText])

  useEffect(() => {
    if (!token) return
    let alive = true
    client
      .listCategories(token)
      .then((list) => alive && setCategories(Array.isArray(list) ? list : []))
      .catch((failure: unknown) => {
        if (alive) toast.error(messageOf(failure) || t('inspirationPage.loadCategoriesFailed'))
      })
    return () => {
      alive = false
    }
  }, [client, token, language, t])

  const filters: InspirationFilters = { categoryId, mediaType, search }
  const filtersRef = useRef(filters)
  filtersRef.current = filters

  const load = useCallback(
    async (pageNumber: number, append: boolean) => {
      if (!token) {
        generation.current += 1
        setError(t('inspirationPage.loginRequired'))
        setLoading(false)
        return
      }
      if (append) {
        if (loadMoreRunning.current) return
        loadMoreRunning.current = true
        setLoadingMore(true)
      } else {
        generation.current += 1
        setLoading(true)
        setError('')
      }
      const mine = generation.current
      try {
        const reply = await client.listPage(token, pageNumber, filtersRef.current)
        if (mine !== generation.current) return
        const items = Array.isArray(reply.items) ? reply.items : []
        setPage(reply.page)
        setHasMore(reply.hasMore === true)
        setEntries((old) => (append ? [...old, ...items] : items))
      } catch (failure) {
        if (mine !== generation.current) return
        const message = messageOf(failure) || t('inspirationPage.loadListFailed')
        if (append) {
          toast.error(message)
        } else {
          setError(message)
          setEntries([])
        }
      } finally {
        if (append) {
          loadMoreRunning.current = false
          setLoadingMore(false)
        } else if (mine === generation.current) {
          setLoading(false)
        }
      }
    },
    [client, token, t],
  )

  useEffect(() => {
    void load(1, false)
  }, [load, language, categoryId, mediaType, search])

  const loadMore = useCallback(() => {
    if (!hasMore || loading || loadMoreRunning.current) return
    void load(page + 1, true)
  }, [hasMore, loading, load, page])

  return {
    categories,
    entries,
    hasMore,
    loading,
    loadingMore,
    error,
    filtered: categoryId !== 'all' || mediaType !== 'all' || search !== '',
    categoryId,
    mediaType,
    searchText,
    setCategoryId,
    setMediaType,
    setSearchText,
    loadMore,
  }
}
