import { ChevronLeft, ChevronRight, Plus, RefreshCw } from 'lucide-react'
import { useCallback, useEffect, useMemo, useRef, useState } from 'react'
import { useTranslation } from 'react-i18next'
import { toast } from 'sonner'
import { ipc } from '../../../shared/ipc'
import type { ProductPointsRuleRow } from '../../../shared/ipc/types'
import { errorMessageOf } from '../../../shared/media/pickFiles'
import { pageButtons } from '../../../shared/ui/pagination'
import { retryWorkflowAutomationNode } from '../engine'
import type { WorkflowProductDefinitions } from '../engine/deps'
import {
  toWorkflowAutomationRow,
  workflowAutomationUpdatedEvent,
  type WorkflowAutomationRow,
  type WorkflowNodeState,
} from '../model'
import { CreateWorkflowAutomationDialog, type AutomationSession } from './CreateWorkflowAutomationDialog'
import {
  clampPage,
  distinctProductIds,
  filterRows,
  nodeLabelKeys,
  pageCount,
  pageSizes,
  readStoredPageSize,
  statusFilterKeys,
  statusFilters,
  storePageSize,
  type LibraryLookup,
  type LibraryProductInfo,
  type StatusFilter,
} from './pageState'
import type { RetryMark } from './WorkflowNodeList'
import { WorkflowRowsTable } from './WorkflowRowsTable'
import './automationPage.css'

export interface WorkflowAutomationPageProps {
  session: AutomationSession
  definitions: WorkflowProductDefinitions
  pointsRules: readonly ProductPointsRuleRow[]
  // Opens /products/:productId/workspace with the return target set to this view.
  onOpenProductWorkspace: (productId: string) => void
}

async function lookUpProduct(id: string): Promise<LibraryProductInfo | null> {
  try {
    return ((await ipc.getLibraryProduct(id)) as LibraryProductInfo | null) ?? null
  } catch {
    return null
  }
}

export function WorkflowAutomationPage({ session, definitions, pointsRules, onOpenProductWorkspace }: WorkflowAutomationPageProps) {
  const { t } = useTranslation()
  const [rows, setRows] = useState<WorkflowAutomationRow[]>([])
  const [loading, setLoading] = useState(true)
  const [lookup, setLookup] = useState<LibraryLookup>({})
  const [search, setSearch] = useState('')
  const [status, setStatus] = useState<StatusFilter>('all')
  const [pageSize, setPageSize] = useState(() => readStoredPageSize())
  const [page, setPage] = useState(1)
  const [openDetails, setOpenDetails] = useState<ReadonlySet<string>>(new Set())
  const [retrying, setRetrying] = useState<RetryMark | null>(null)
  const [dialogOpen, setDialogOpen] = useState(false)
  const loadSeq = useRef(0)
  const scroller = useRef<HTMLDivElement>(null)

  // Only the newest load may set the rows; a failed load shows none.
  const load = useCallback(async () => {
    const seq = ++loadSeq.current
    let next: WorkflowAutomationRow[] = []
    try {
      next = (await ipc.listWorkflowAutomationTasks()).map(toWorkflowAutomationRow)
    } catch {
      next = []
    }
    if (seq !== loadSeq.current) return
    setRows(next)
    setLoading(false)
  }, [])

  useEffect(() => {
    void load()
    const reload = () => void load()
    window.addEventListener(workflowAutomationUpdatedEvent, reload)
    return () => {
      loadSeq.current += 1
      window.removeEventListener(workflowAutomationUpdatedEvent, reload)
    }
  }, [load])

  useEffect(() => {
    const ids = distinctProductIds(rows)
    if (ids.length === 0) return
    let alive = true
    Promise.all(ids.map(async (id) => [id, await lookUpProduct(id)] as const)).then((found) => {
      if (alive) setLookup((known) => ({ ...known, ...Object.fromEntries(found) }))
    })
    return () => {
      alive = false
    }
  }, [rows])

  const matching = useMemo(() => filterRows(rows, lookup, status, search, t), [rows, lookup, status, search, t])
  const pages = pageCount(matching.length, pageSize)
  const current = clampPage(page, pages)
  const shown = matching.slice((current - 1) * pageSize, current * pageSize)

  useEffect(() => {
    if (page !== current) setPage(current)
  }, [page, current])

  useEffect(() => {
    scroller.current?.scrollTo?.({ top: 0, left: 0 })
  }, [current, pageSize])

  function choosePageSize(size: number) {
    storePageSize(size)
    setPageSize(size)
    setPage(1)
  }

  function toggleDetails(rowId: string) {
    setOpenDetails((open) => {
      const next = new Set(open)
      if (!next.delete(rowId)) next.add(rowId)
      return next
    })
  }

  async function retry(row: WorkflowAutomationRow, node: WorkflowNodeState) {
    const accessToken = (session.accessToken ?? '').trim()
    if (!accessToken) {
      toast.error(t('workflowAutomation.loginRequired'))
      return
    }
    setRetrying({ rowId: row.id, nodeKey: node.key })
    try {
      await retryWorkflowAutomationNode({ taskId: row.id, nodeKey: node.key, accessToken, definitions })
      toast.success(t('workflowAutomation.retryComplete', { node: t(nodeLabelKeys[node.key]) }))
      // The page's own listener reloads on the event.
      window.dispatchEvent(new Event(workflowAutomationUpdatedEvent))
    } catch (error) {
      toast.error(errorMessageOf(error) ?? t('workflowAutomation.retryFailed'))
      await load()
    } finally {
      setRetrying(null)
    }
  }

  const empty = !loading && (rows.length === 0 ? t('workflowAutomation.emptyNoTasks') : shown.length === 0 ? t('workflowAutomation.emptyFiltered') : null)

  return (
    <div className="wf-page" aria-label={t('workflowAutomation.pageAria')}>
      <header className="wf-header">
        <div>
          <h1>{t('workflowAutomation.title')}</h1>
          <p>{t('workflowAutomation.subtitle')}</p>
        </div>
        <div className="button-row">
          <button type="button" className="button" disabled={loading} onClick={() => void load()}>
            <RefreshCw size={14} aria-hidden />
            {t('workflowAutomation.refresh')}
          </button>
          <button type="button" className="button button-primary" onClick={() => setDialogOpen(true)}>
            <Plus size={14} aria-hidden />
            {t('workflowAutomation.newWorkflow')}
          </button>
        </div>
      </header>

      {!loading && rows.length > 0 && (
        <div className="wf-toolbar" role="search" aria-label={t('workflowAutomation.filterAria')}>
          <input
            className="input"
            type="search"
            value={search}
            placeholder={t('workflowAutomation.searchPlaceholder')}
            onChange={(e) => {
              setSearch(e.target.value)
              setPage(1)
            }}
          />
          <select
            className="input"
            aria-label={t('workflowAutomation.statusPlaceholder')}
            value={status}
            onChange={(e) => {
              setStatus(e.target.value as StatusFilter)
              setPage(1)
            }}
          >
            {statusFilters.map((value) => (
              <option key={value} value={value}>
                {t(statusFilterKeys[value])}
              </option>
            ))}
          </select>
        </div>
      )}

      <div className="wf-table-scroll" ref={scroller}>
        {loading ? (
          <p className="empty">{t('common.loading')}</p>
        ) : empty ? (
          <p className="empty">{empty}</p>
        ) : (
          <WorkflowRowsTable
            rows={shown}
            lookup={lookup}
            openDetails={openDetails}
            retrying={retrying}
            onToggleDetails={toggleDetails}
            onRetry={(row, node) => void retry(row, node)}
            onOpenProductWorkspace={onOpenProductWorkspace}
          />
        )}
      </div>

      <nav className="wf-pagination" aria-label={t('workflowAutomation.paginationAria')}>
        <span className="hint" data-testid="wf-pagination-summary">
          {t('workflowAutomation.paginationSummary', { total: matching.length, page: current, totalPages: pages })}
        </span>
        <div className="wf-page-buttons">
          <label className="hint">
            {t('workflowAutomation.perPage')}{' '}
            <select className="input" value={pageSize} onChange={(e) => choosePageSize(Number(e.target.value))}>
              {pageSizes.map((size) => (
                <option key={size} value={size}>
                  {t('workflowAutomation.itemsUnit', { count: size })}
                </option>
              ))}
            </select>
          </label>
          <button type="button" className="icon-button" aria-label={t('workflowAutomation.prevPage')} disabled={current <= 1} onClick={() => setPage(current - 1)}>
            <ChevronLeft size={16} aria-hidden />
          </button>
          {pageButtons(current, pages).map((entry, i) =>
            entry === 'ellipsis' ? (
              <span key={`gap-${i}`} className="hint">
                …
              </span>
            ) : (
              <button
                key={entry}
                type="button"
                className="button"
                aria-current={entry === current ? 'page' : undefined}
                onClick={() => setPage(entry)}
              >
                {entry}
              </button>
            ),
          )}
          <button type="button" className="icon-button" aria-label={t('workflowAutomation.nextPage')} disabled={current >= pages} onClick={() => setPage(current + 1)}>
            <ChevronRight size={16} aria-hidden />
          </button>
        </div>
      </nav>

      <CreateWorkflowAutomationDialog
        open={dialogOpen}
        onOpenChange={setDialogOpen}
        session={session}
        definitions={definitions}
        pointsRules={pointsRules}
        onCreated={() => void load()}
      />
    </div>
  )
}
