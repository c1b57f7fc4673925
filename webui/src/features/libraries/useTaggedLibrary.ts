import { useCallback, useEffect, useRef, useState, type RefObject } from 'react'
import { useTranslation } from 'react-i18next'
import { toast } from 'sonner'
import {
  buildTagMap,
  failureText,
  readStoredPageSize,
  storePageSize,
  toggledTagIds,
  withOwnerTags,
  withoutTag,
  type LibraryTag,
  type TagFilter,
  type TagMap,
} from './libraryModel'

export type LibraryNamespace = 'productLibrary' | 'assetLibrary'

export interface TaggedLibrarySource<T, A extends { tagId: string }> {
  namespace: LibraryNamespace
  pageSizeKey: string
  loadFailedKey: string
  list: () => Promise<T[]>
  listTags: () => Promise<LibraryTag[]>
  listAssignments: () => Promise<A[]>
  ownerOf: (assignment: A) => string
  createTag: (name: string) => Promise<LibraryTag>
  deleteTag: (id: string) => Promise<void>
  setTags: (ownerId: string, tagIds: string[]) => Promise<void>
}

// The list, tags and paging state of a tagged library page, with its tag actions.
export function useTaggedLibrary<T, A extends { tagId: string }>(
  source: TaggedLibrarySource<T, A>,
  scrollRef: RefObject<HTMLElement | null>,
) {
  const { t } = useTranslation()
  const ns = source.namespace
  const latest = useRef(source)
  latest.current = source
  const [items, setItems] = useState<T[]>([])
  const [tags, setTags] = useState<LibraryTag[]>([])
  const [tagMap, setTagMap] = useState<TagMap>({})
  const [loading, setLoading] = useState(true)
  const [loadError, setLoadError] = useState<string | null>(null)
  const [search, setSearchText] = useState('')
  const [tagFilter, setTagFilterValue] = useState<TagFilter>('all')
  const [pageSize, setPageSizeValue] = useState(() => readStoredPageSize(source.pageSizeKey))
  const [page, setPageValue] = useState(1)
  const [scrollRequest, setScrollRequest] = useState(0)

  const load = useCallback(async () => {
    const current = latest.current
    setLoading(true)
    setLoadError(null)
    try {
      const [list, tagList, assignments] = await Promise.all([current.list(), current.listTags(), current.listAssignments()])
      setItems(list)
      setTags(tagList)
      setTagMap(buildTagMap(assignments, current.ownerOf))
    } catch (error) {
      setLoadError(failureText(error, t(current.loadFailedKey)))
    } finally {
      setLoading(false)
    }
  }, [t])

  useEffect(() => void load(), [load])

  useEffect(() => {
    if (scrollRequest === 0) return
    const frame = requestAnimationFrame(() => scrollRef.current?.scrollTo?.({ top: 0 }))
    return () => cancelAnimationFrame(frame)
  }, [scrollRequest, scrollRef])

  const setPage = (next: number) => {
    setPageValue(next)
    setScrollRequest((count) => count + 1)
  }
  const setPageSize = (size: number) => {
    storePageSize(latest.current.pageSizeKey, size)
    setPageSizeValue(size)
    setPage(1)
  }
  const setSearch = (text: string) => {
    setSearchText(text)
    setPageValue(1)
  }
  const setTagFilter = (filter: TagFilter) => {
    setTagFilterValue(filter)
    setPageValue(1)
  }

  const toggleTag = async (ownerId: string, tagId: string) => {
    const next = toggledTagIds(tagMap[ownerId] ?? [], tagId)
    try {
      await latest.current.setTags(ownerId, next)
      setTagMap((map) => withOwnerTags(map, ownerId, next))
    } catch (error) {
      toast.error(failureText(error, t(`${ns}.setTagFailed`)))
    }
  }

  // Each resolves true when the dialog may close.
  const addTag = async (name: string): Promise<boolean> => {
    const trimmed = name.trim()
    if (!trimmed) {
      toast.error(t(`${ns}.enterTagName`))
      return false
    }
    try {
      const tag = await latest.current.createTag(trimmed)
      setTags((list) => [...list, tag])
      toast.success(t(`${ns}.tagAdded`))
      return true
    } catch (error) {
      toast.error(failureText(error, t(`${ns}.addTagFailed`)))
      return false
    }
  }

  const deleteTag = async (tag: LibraryTag): Promise<boolean> => {
    try {
      await latest.current.deleteTag(tag.id)
      setTags((list) => list.filter((candidate) => candidate.id !== tag.id))
      setTagMap((map) => withoutTag(map, tag.id))
      setTagFilterValue((filter) => (filter === tag.id ? 'all' : filter))
      toast.success(t(`${ns}.tagDeleted`))
      return true
    } catch (error) {
      toast.error(failureText(error, t(`${ns}.deleteTagFailed`)))
      return false
    }
  }

  return {
    items,
    tags,
    tagMap,
    loading,
    loadError,
    load,
    search,
    setSearch,
    tagFilter,
    setTagFilter,
    pageSize,
    setPageSize,
    page,
    setPage,
    toggleTag,
    addTag,
    deleteTag,
  }
}

