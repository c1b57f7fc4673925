// The three sources of the media picker, each loaded when its tab is shown.
// A reply that a newer load has replaced is dropped.
import { useCallback, useEffect, useRef, useState } from 'react'
import { useTranslation } from 'react-i18next'
import { toast } from 'sonner'
import { ipc } from '../../../shared/ipc'
import type { InspirationClient } from '../../inspiration/inspirationClient'
import type { InspirationCategory, InspirationEntry } from '../../inspiration/inspirationModel'
import { messageOf, type AssetRecord, type PickerMediaFilter } from './pickerEntries'

const k = (key: string) => `productWorkspace.mediaPicker.${key}`

interface Loaded<T> {
  data: T
  loading: boolean
  error: string
}

// Runs `load` whenever `active` turns on or `load` changes while active.
function useTabLoad<T>(active: boolean, empty: T, load: () => Promise<T>, fallback: string): Loaded<T> {
  const [state, setState] = useState<Loaded<T>>({ data: empty, loading: active, error: '' })
  const generation = useRef(0)
  useEffect(() => {
    if (!active) return
    const mine = ++generation.current
    setState((old) => ({ ...old, loading: true, error: '' }))
    load().then(
      (data) => mine === generation.current && setState({ data, loading: false, error: '' }),
      (failure: unknown) => mine === generation.current && setState({ data: empty, loading: false, error: messageOf(failure, fallback) }),
    )
    // `empty` and `fallback` are constants of the caller.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [active, load])
  return state
}

const noPaths: string[] = []

export function useProductFiles(active: boolean, productDirPath: string, allowed: string[], maxFileSize: number) {
  const { t } = useTranslation()
  const folder = productDirPath.trim()
  const allowedKey = allowed.join('\n')
  const load = useCallback(async () => {
    if (!folder) throw new Error(t(k('productDirMissing')))
    const files = await ipc.scanTaskFilesInDirectory(folder, allowedKey ? allowedKey.split('\n') : [], maxFileSize)
    return files.map((file) => file.path)
  }, [folder, allowedKey, maxFileSize, t])
  return useTabLoad(active, noPaths, load, t(k('productLoadFailed')))
}

export interface AssetLibrary {
  items: AssetRecord[]
  tags: { id: string; name: string }[]
  assignments: { assetId: string; tagId: string }[]
}

const noAssets: AssetLibrary = { items: [], tags: [], assignments: [] }

export function useAssetLibrary(active: boolean) {
  const { t } = useTranslation()
  const load = useCallback(async (): Promise<AssetLibrary> => {
    const [items, tags, assignments] = await Promise.all([
      ipc.listAssetLibraryItems(),
      ipc.listAssetLibraryTags(),
      ipc.listAssetLibraryTagAssignments(),
    ])
    return {
      items: items as unknown as AssetRecord[],
      tags: tags.map((tag) => ({ id: String(tag.id ?? ''), name: String(tag.name ?? '') })),
      assignments,
    }
  }, [])
  return useTabLoad(active, noAssets, load, t(k('assetLoadFailed')))
}

export interface GalleryFilters {
  categoryId: string
  media: PickerMediaFilter
  search: string
}

// The gallery: categories once, page 1 on every change of filters (replacing
// the list), further pages appended one read at a time.
export function usePickerGallery(client: InspirationClient, active: boolean, accessToken: string, filters: GalleryFilters) {
  const { t } = useTranslation()
  const token = accessToken.trim()
  const [categories, setCategories] = useState<InspirationCategory[]>([])
  const [items, setItems] = useState<InspirationEntry[]>([])
  const [page, setPage] = useState(1)
  const [hasMore, setHasMore] = useState(false)
  const [loading, setLoading] = useState(false)
  const [loadingMore, setLoadingMore] = useState(false)
  const [error, setError] = useState('')
  const generation = useRef(0)
  const moreRunning = useRef(false)
  const categoriesRead = useRef(false)
  const { categoryId, media, search } = filters

  useEffect(() => {
    if (!active || !token || categoriesRead.current) return
    categoriesRead.current = true
    client.listCategories(token).then(
      (list) => setCategories(Array.isArray(list) ? list : []),
      () => undefined,
    )
  }, [client, active, token])

  const read = useCallback(
    (pageNumber: number) =>
      client.listPage(token, pageNumber, {
        categoryId,
        mediaType: media,
        search,
      }),
    [client, token, categoryId, media, search],
  )

  useEffect(() => {
    if (!active) return
    const mine = ++generation.current
    moreRunning.current = false
    setLoadingMore(false)
    if (!token) {
      setItems([])
      setHasMore(false)
      setLoading(false)
      setError(t(k('signInFirst')))
      return
    }
    setLoading(true)
    setError('')
    read(1).then(
      (reply) => {
        if (mine !== generation.current) return
        setItems(Array.isArray(reply.items) ? reply.items : [])
        setPage(reply.page || 1)
        setHasMore(reply.hasMore === true)
        setLoading(false)
      },
      (failure: unknown) => {
        if (mine !== generation.current) return
        setItems([])
        setHasMore(false)
        setError(messageOf(failure, t(k('inspirationLoadFailed'))))
        setLoading(false)
      },
    )
  }, [active, token, read, t])

  const loadMore = useCallback(() => {
    if (!hasMore || loading || moreRunning.current) return
    moreRunning.current = true
    setLoadingMore(true)
    const mine = generation.current
    read(page + 1)
      .then(
        (reply) => {
          if (mine !== generation.current) return
          setItems((old) => [...old, ...(Array.isArray(reply.items) ? reply.items : [])])
          setPage(reply.page || page + 1)
          setHasMore(reply.hasMore === true)
        },
        (failure: unknown) => {
          if (mine === generation.current) toast.error(messageOf(failure, t(k('inspirationLoadFailed'))))
        },
      )
      .finally(() => {
        if (mine !== generation.current) return
        moreRunning.current = false
        setLoadingMore(false)
      })
  }, [hasMore, loading, read, page, t])

  return { categories, items, hasMore, loading, loadingMore, error, loadMore }
}
