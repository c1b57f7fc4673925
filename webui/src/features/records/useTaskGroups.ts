import { useCallback, useEffect, useRef, useState } from 'react'
import { useTranslation } from 'react-i18next'
import { toast } from 'sonner'
import { ipc } from '../../shared/ipc'
import type { Task } from '../../shared/ipc/types'
import { isGroupRoot } from '../../shared/tasks/taskRecords'
import type { ChildrenByRoot } from './records'

interface Options {
  tasks: readonly Task[]
  loading: boolean
  queryKey: string
  refreshKey: number
  initialExpandedRootId: string | null
  onInitialExpandedRootConsumed?: () => void
}

const without = (set: ReadonlySet<string>, id: string) => new Set([...set].filter((entry) => entry !== id))

// Open group roots and their child rows. A new query key closes every group
// and forgets the loaded lists; open groups reload with every refresh.
export function useTaskGroups({
  tasks,
  loading,
  queryKey,
  refreshKey,
  initialExpandedRootId,
  onInitialExpandedRootConsumed,
}: Options) {
  const { t } = useTranslation()
  const [expanded, setExpanded] = useState<ReadonlySet<string>>(() => new Set())
  const [children, setChildren] = useState<ChildrenByRoot>({})
  const [childrenLoading, setChildrenLoading] = useState<ReadonlySet<string>>(() => new Set())
  const [childrenRefreshCounter, setChildrenRefreshCounter] = useState(0)
  const [groupsKey, setGroupsKey] = useState(queryKey)
  const currentKey = useRef(queryKey)
  const loadingRoots = useRef(childrenLoading)
  loadingRoots.current = childrenLoading
  const refreshRun = useRef(0)

  if (groupsKey !== queryKey) {
    setGroupsKey(queryKey)
    setExpanded(new Set())
    setChildren({})
    setChildrenLoading(new Set())
  }
  useEffect(() => {
    currentKey.current = queryKey
  }, [queryKey])

  const loadChildren = useCallback(
    async (rootId: string) => {
      const key = currentKey.current
      setChildrenLoading((previous) => new Set(previous).add(rootId))
      loadingRoots.current = new Set(loadingRoots.current).add(rootId)
      let list: Task[] = []
      try {
        list = await ipc.listTaskChildren(rootId)
      } catch {
        if (key === currentKey.current) toast.error(t('task.records.loadChildrenFailed'))
      }
      if (key !== currentKey.current) return
      setChildren((previous) => ({ ...previous, [rootId]: list }))
      setChildrenLoading((previous) => without(previous, rootId))
    },
    [t],
  )

  const open = useCallback(
    (rootId: string) => {
      setExpanded((previous) => new Set(previous).add(rootId))
      if (children[rootId] === undefined && !loadingRoots.current.has(rootId)) void loadChildren(rootId)
    },
    [children, loadChildren],
  )

  const toggle = useCallback(
    (rootId: string) => {
      if (expanded.has(rootId)) setExpanded((previous) => without(previous, rootId))
      else open(rootId)
    },
    [expanded, open],
  )

  // Reload the children of every open group, one root after another; any
  // later change (a newer reload, a new query, closing every group) makes this
  // one stop storing and reporting. Roots still on their first load are left
  // to it.
  const expandedList = [...expanded].sort().join('\n')
  useEffect(() => {
    const run = ++refreshRun.current
    if (loading || expandedList === '') return
    const roots = expandedList.split('\n')
    void (async () => {
      for (const rootId of roots) {
        if (run !== refreshRun.current) return
        if (loadingRoots.current.has(rootId)) continue
        try {
          const list = await ipc.listTaskChildren(rootId)
          if (run !== refreshRun.current) return
          setChildren((previous) => ({ ...previous, [rootId]: list }))
        } catch {
          if (run !== refreshRun.current) return
          toast.error(t('task.records.refreshChildrenFailed'))
        }
      }
    })()
  }, [refreshKey, queryKey, loading, expandedList, childrenRefreshCounter, t])

  useEffect(
    () => () => {
      refreshRun.current += 1
      currentKey.current = ''
    },
    [],
  )

  // The shell's group root to open on arrival: handled once per id, only
  // among the tasks of the page that has loaded.
  const handledInitialId = useRef<string | null>(null)
  useEffect(() => {
    if (initialExpandedRootId == null) {
      handledInitialId.current = null
      return
    }
    if (loading || handledInitialId.current === initialExpandedRootId) return
    handledInitialId.current = initialExpandedRootId
    const root = tasks.find((task) => task.id === initialExpandedRootId)
    if (root && isGroupRoot(root)) open(root.id)
    onInitialExpandedRootConsumed?.()
  }, [initialExpandedRootId, loading, tasks, open, onInitialExpandedRootConsumed])

  return {
    expanded,
    children,
    childrenLoading,
    toggle,
    raiseChildrenRefresh: () => setChildrenRefreshCounter((count) => count + 1),
  }
}
