import { ChevronDown, ChevronLeft, ChevronRight, ChevronUp, FolderOpen, Plus, RefreshCw, RotateCcw } from 'lucide-react'
import { Fragment, useCallback, useEffect, useMemo, useRef, useState } from 'react'
import { useTranslation } from 'react-i18next'
import { toast } from 'sonner'
import { ipc } from '../../../shared/ipc'
import type { ProductPointsRuleRow } from '../../../shared/ipc/types'
import { errorMessageOf } from '../../../shared/media/pickFiles'
import { formatTaskTime } from '../../../shared/tasks/taskRecords'
import { StatusBadge, type StatusBadgeVariant } from '../../../shared/ui/StatusBadge'
import { retryWorkflowAutomationNode } from '../engine'
import type { WorkflowProductDefinitions } from '../engine/deps'
import {
  normalizeWorkflowNodeStates,
  toWorkflowAutomationRow,
  WORKFLOW_AUTOMATION_UPDATED_EVENT,
  type WorkflowAutomationRow,
  type WorkflowNodeKey,
  type WorkflowNodeState,
} from '../model'
import { CreateWorkflowAutomationDialog, type AutomationSession } from './CreateWorkflowAutomationDialog'
import {
  canRetryNode,
  clampPage,
  distinctProductIds,
  filterRows,
  NODE_LABEL_KEYS,
  NODE_STATUS_KEYS,
  pageCount,
  PAGE_SIZES,
  readStoredPageSize,
  rowDisplayName,
  rowStatusLabel,
  rowThumbnailUrl,
  STATUS_FILTER_KEYS,
  STATUS_FILTERS,
  storePageSize,
  type LibraryLookup,
  type LibraryProductInfo,
  type StatusFilter,
} from './pageState'
import './automationPage.css'
import { pageButtons } from '../../../shared/ui/pagination'

export interface WorkflowAutomationPageProps {
  session: AutomationSession
  definitions: WorkflowProductDefinitions
  pointsRules: readonly ProductPointsRuleRow[]
  // Opens /products/:productId/workspace with the return target set to this view.
  onOpenProductWorkspace: (productId: string) => void
}

const ROW_STATUS_VARIANTS: Record<string, StatusBadgeVariant> = {
  queued: 'warning',
  running: 'warning',
  completed_success: 'success',
  completed_partial: 'warning',
  completed_failed: 'destructive',
}

const NODE_STATUS_VARIANTS: Record<string, StatusBadgeVariant> = {
  pending: 'secondary',
  running: 'warning',
  success: 'success',
  failed: 'destructive',
  skipped: 'outline',
}

interface RetryMark {
  rowId: string
  nodeKey: WorkflowNodeKey
}

// An image that can no longer be read leaves an empty frame.
function Thumbnail({ url }: { url: string }) {
  const [broken, setBroken] = useState(false)
  return <div className="wf-thumb">{url && !broken && <img src={url} alt="" loading="lazy" onError={() => setBroken(true)} />}</div>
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
    window.addEventListener(WORKFLOW_AUTOMATION_UPDATED_EVENT, reload)
    return () => {
      loadSeq.current += 1
      window.removeEventListener(WORKFLOW_AUTOMATION_UPDATED_EVENT, reload)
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
      toast.success(t('workflowAutomation.retryComplete', { node: t(NODE_LABEL_KEYS[node.key]) }))
      // The page's own listener reloads on the event.
      window.dispatchEvent(new Event(WORKFLOW_AUTOMATION_UPDATED_EVENT))
    } catch (error) {
      toast.error(errorMessageOf(error) ?? t('workflowAutomation.retryFailed'))
      await load()
    } finally {
      setRetrying(null)
    }
  }

  function nodeLine(row: WorkflowAutomationRow, node: WorkflowNodeState) {
    const busyHere = retrying?.rowId === row.id && retrying.nodeKey === node.key
    return (
      <li key={node.key} className="wf-node" data-node={node.key}>
        <span className="wf-node-label">{t(NODE_LABEL_KEYS[node.key])}</span>
        <StatusBadge variant={NODE_STATUS_VARIANTS[node.status] ?? 'secondary'}>{t(NODE_STATUS_KEYS[node.status])}</StatusBadge>
        <span className="hint">
          {t('workflowAutomation.nodeCountSummary', { success: node.generatedTotal, failed: node.failedTotal })}
        </span>
        {node.errorMessage && <span className="wf-node-error">{node.errorMessage}</span>}
        {busyHere ? (
          <span className="spinner wf-inline-spinner" role="status" aria-label={t('common.loading')} />
        ) : (
          canRetryNode(row, node) && (
            <button type="button" className="button" disabled={retrying !== null} onClick={() => void retry(row, node)}>
              <RotateCcw size={14} aria-hidden />
              {t('workflowAutomation.retry')}
            </button>
          )
        )}
      </li>
    )
  }

  function tableRow(row: WorkflowAutomationRow) {
    const name = rowDisplayName(row, lookup, t)
    const nodes = normalizeWorkflowNodeStates(row.nodesStateJson, row.productId)
    const open = openDetails.has(row.id)
    const productId = row.productId.trim()
    const thumbnail = rowThumbnailUrl(row, lookup)
    return (
      <Fragment key={row.id}>
        <tr data-row={row.id}>
          <td>
            <Thumbnail key={thumbnail} url={thumbnail} />
          </td>
          <td className="wf-name" title={`${name}\n${row.sourceImagePath}`}>
            {name}
          </td>
          <td>
            <StatusBadge variant={ROW_STATUS_VARIANTS[row.status] ?? 'secondary'}>{rowStatusLabel(row.status, t)}</StatusBadge>
          </td>
          <td>{formatTaskTime(row.createdAt)}</td>
          <td>
            <div className="button-row">
              <span>{t('workflowAutomation.executedSummary', { executed: row.executedNodes, failed: row.failedNodes })}</span>
              {nodes.length > 0 && (
                <button type="button" className="link-button" aria-expanded={open} onClick={() => toggleDetails(row.id)}>
                  {t('workflowAutomation.nodeDetails')}
                  {open ? <ChevronUp size={14} aria-hidden /> : <ChevronDown size={14} aria-hidden />}
                </button>
              )}
            </div>
          </td>
          <td>
            {productId && (
              <button type="button" className="button" onClick={() => onOpenProductWorkspace(productId)}>
                <FolderOpen size={14} aria-hidden />
                {t('workflowAutomation.workspace')}
              </button>
            )}
          </td>
        </tr>
        {(row.errorMessage || open) && (
          <tr className="wf-details" data-details={row.id}>
            <td colSpan={6}>
              {row.errorMessage && <p className="wf-error">{row.errorMessage}</p>}
              {open && <ul className="wf-node-list">{nodes.map((node) => nodeLine(row, node))}</ul>}
            </td>
          </tr>
        )}
      </Fragment>
    )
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
            {STATUS_FILTERS.map((value) => (
              <option key={value} value={value}>
                {t(STATUS_FILTER_KEYS[value])}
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
          <table className="wf-table">
            <thead>
              <tr>
                <th aria-hidden />
                <th>{t('workflowAutomation.colProductName')}</th>
                <th>{t('workflowAutomation.colStatus')}</th>
                <th>{t('workflowAutomation.colCreatedAt')}</th>
                <th>{t('workflowAutomation.colNodes')}</th>
                <th>{t('workflowAutomation.colActions')}</th>
              </tr>
            </thead>
            <tbody>{shown.map(tableRow)}</tbody>
          </table>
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
              {PAGE_SIZES.map((size) => (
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
