import { RefreshCw, XCircle } from 'lucide-react'
import { useEffect, useMemo, useRef, useState } from 'react'
import { useTranslation } from 'react-i18next'
import { toast } from 'sonner'
import { ipc } from '../../shared/ipc'
import type { Task } from '../../shared/ipc/types'
import { isSyncableCloudTask } from '../../shared/tasks/taskRecords'
import { RecordsPagination } from './RecordsPagination'
import { RecordsTable } from './RecordsTable'
import { RecordsToolbar } from './RecordsToolbar'
import { TaskDetailDialog } from './TaskDetailDialog'
import { buildRows, cancelCandidates, cancelOneByOne, failureText, filtersActive, parseJumpPage } from './records'
import { useRecordsQuery } from './useRecordsQuery'
import { useTaskGroups } from './useTaskGroups'
import './records.css'

export interface TaskRecordsPageProps {
  selectedTask: Task | null
  onSelectTask: (taskId: string | null) => void
  // The dashboard's full refresh, run after a bulk cancel.
  onRefreshTasks: () => Promise<void> | void
  // The dashboard's light refresh, run after a cloud refresh.
  onRefreshHomeTasksHeader: () => Promise<void> | void
  refreshKey: number
  initialExpandedRootId?: string | null
  onInitialExpandedRootConsumed?: () => void
}

function scrollToStart(...elements: (HTMLElement | null)[]) {
  for (const element of elements) element?.scrollTo?.({ top: 0, left: 0 })
}

export function TaskRecordsPage({
  selectedTask,
  onSelectTask,
  onRefreshTasks,
  onRefreshHomeTasksHeader,
  refreshKey,
  initialExpandedRootId = null,
  onInitialExpandedRootConsumed,
}: TaskRecordsPageProps) {
  const { t } = useTranslation()
  const query = useRecordsQuery(refreshKey)
  const { loading, result, queryKey, pageCount, shownPage } = query
  const groups = useTaskGroups({
    tasks: result.tasks,
    loading,
    queryKey,
    refreshKey,
    initialExpandedRootId,
    onInitialExpandedRootConsumed,
  })
  const [selected, setSelected] = useState<ReadonlySet<string>>(() => new Set())
  const [selectionKey, setSelectionKey] = useState(queryKey)
  if (selectionKey !== queryKey) {
    setSelectionKey(queryKey)
    setSelected(new Set())
  }
  const [canceling, setCanceling] = useState(false)
  const [refreshing, setRefreshing] = useState(false)
  const [jumpText, setJumpText] = useState('1')
  const [dialog, setDialog] = useState<{ open: boolean; task: Task | null }>({ open: false, task: null })

  const rows = useMemo(
    () => buildRows(result.tasks, groups.expanded, groups.children),
    [result.tasks, groups.expanded, groups.children],
  )
  const currentRows = useRef(rows)
  currentRows.current = rows

  useEffect(() => setJumpText(String(shownPage)), [shownPage])

  const pageArea = useRef<HTMLElement>(null)
  const tableArea = useRef<HTMLDivElement>(null)
  useEffect(() => {
    if (loading) return
    scrollToStart(pageArea.current, tableArea.current)
    const frame = requestAnimationFrame(() => scrollToStart(pageArea.current, tableArea.current))
    return () => cancelAnimationFrame(frame)
  }, [loading, query.page, query.pageSize])

  async function cancelSelected() {
    const candidates = cancelCandidates(rows, selected)
    if (candidates.length === 0) {
      toast.warning(t(selected.size === 0 ? 'task.records.selectTasksToCancel' : 'task.records.noCancelableSelected'))
      return
    }
    setCanceling(true)
    try {
      const { canceled, skipped } = await cancelOneByOne(
        candidates,
        (id) => currentRows.current.find((row) => row.task.id === id)?.task,
        (id) => ipc.cancelTask(id),
      )
      if (canceled > 0 && skipped === 0) toast.success(t('task.records.canceledCount', { count: canceled }))
      else if (canceled > 0) toast.success(t('task.records.canceledWithSkipped', { canceled, skipped }))
      else if (skipped > 0) toast.warning(t('task.records.cancelNoneSkipped', { skipped }))
      await onRefreshTasks()
    } catch {
      // The dashboard reports its own refresh failures.
    } finally {
      setCanceling(false)
    }
  }

  async function refreshFromCloud() {
    const ids = rows.filter((row) => isSyncableCloudTask(row.task)).map((row) => row.task.id)
    if (ids.length === 0) {
      toast.warning(t('task.records.noSyncableTasks'))
      return
    }
    setRefreshing(true)
    try {
      await ipc.syncCloudTasksForPage(ids)
      await query.requery()
      groups.raiseChildrenRefresh()
      Promise.resolve()
        .then(onRefreshHomeTasksHeader)
        .catch(() => undefined)
      toast.success(t('task.records.cloudRefreshSuccess'))
    } catch (error) {
      toast.error(failureText(error) || t('task.records.updateFailed'))
    } finally {
      setRefreshing(false)
    }
  }

  function goToPage() {
    const target = parseJumpPage(jumpText, pageCount)
    if (target === undefined) {
      toast.error(t('task.records.invalidPageNumber'))
      return
    }
    query.setPage(target)
    setJumpText(String(target))
  }

  function openDetail(task: Task) {
    setDialog({ open: true, task })
    onSelectTask(task.id)
  }

  function closeDetail() {
    setDialog({ open: false, task: null })
    onSelectTask(null)
  }

  const filters = { ...query.filters, search: query.searchText }
  const cancelLabel = canceling
    ? t('task.records.canceling')
    : selected.size > 0
      ? t('task.records.cancelTasksCount', { count: selected.size })
      : t('task.records.cancelTasks')

  return (
    <section className="records-page" ref={pageArea}>
      <header className="records-header">
        <div className="row-between">
          <h1 className="records-title">{t('task.records.title')}</h1>
          <div className="button-row">
            <button type="button" className="button" disabled={refreshing || loading} onClick={() => void refreshFromCloud()}>
              <RefreshCw size={14} aria-hidden className={refreshing ? 'records-spin' : undefined} />
              {refreshing ? t('task.records.refreshing') : t('task.records.refreshPage')}
            </button>
            <button
              type="button"
              className="button"
              disabled={canceling || refreshing}
              onClick={() => void cancelSelected()}
            >
              <XCircle size={14} aria-hidden />
              {cancelLabel}
            </button>
          </div>
        </div>
        <p className="records-description">{t('task.records.description')}</p>
      </header>

      <RecordsToolbar
        searchText={query.searchText}
        onSearchTextChange={query.setSearchText}
        status={query.status}
        onStatusChange={query.setStatus}
        createdFrom={query.createdFrom}
        onCreatedFromChange={query.setCreatedFrom}
        createdTo={query.createdTo}
        onCreatedToChange={query.setCreatedTo}
        filtersActive={filtersActive(filters)}
        onResetFilters={query.resetFilters}
      />

      <div className="records-table-area" ref={tableArea}>
        {loading ? (
          <div className="records-placeholder" aria-busy="true" />
        ) : result.total === 0 ? (
          <p className="empty records-empty">
            {t(filtersActive(filters) ? 'task.records.emptyFiltered' : 'task.records.emptyLibrary')}
          </p>
        ) : (
          <RecordsTable
            rows={rows}
            childrenByRoot={groups.children}
            expanded={groups.expanded}
            childrenLoading={groups.childrenLoading}
            selected={selected}
            onSelectedChange={setSelected}
            selectedTaskId={selectedTask?.id ?? null}
            onToggleGroup={groups.toggle}
            onOpenTask={openDetail}
          />
        )}
      </div>

      {!loading && result.total > 0 && (
        <RecordsPagination
          total={result.total}
          page={shownPage}
          pageCount={pageCount}
          pageSize={query.pageSize}
          onPageChange={query.setPage}
          onPageSizeChange={query.setPageSize}
          jumpText={jumpText}
          onJumpTextChange={setJumpText}
          onGoToPage={goToPage}
        />
      )}

      <TaskDetailDialog open={dialog.open} task={dialog.task} onClose={closeDetail} />
    </section>
  )
}
