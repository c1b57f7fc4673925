import { ChevronDown, ChevronUp, FolderOpen } from 'lucide-react'
import { Fragment, useState } from 'react'
import { useTranslation } from 'react-i18next'
import { formatTaskTime } from '../../../shared/tasks/taskRecords'
import { StatusBadge, type StatusBadgeVariant } from '../../../shared/ui/StatusBadge'
import { normalizeWorkflowNodeStates, type WorkflowAutomationRow, type WorkflowNodeState } from '../model'
import { rowDisplayName, rowStatusLabel, rowThumbnailUrl, type LibraryLookup } from './pageState'
import { WorkflowNodeList, type RetryMark } from './WorkflowNodeList'

const rowStatusVariants: Record<string, StatusBadgeVariant> = {
  queued: 'warning',
  running: 'warning',
  completed_success: 'success',
  completed_partial: 'warning',
  completed_failed: 'destructive',
}

export interface WorkflowRowsTableProps {
  rows: readonly WorkflowAutomationRow[]
  lookup: LibraryLookup
  openDetails: ReadonlySet<string>
  retrying: RetryMark | null
  onToggleDetails: (rowId: string) => void
  onRetry: (row: WorkflowAutomationRow, node: WorkflowNodeState) => void
  onOpenProductWorkspace: (productId: string) => void
}

// An image that can no longer be read leaves an empty frame.
function Thumbnail({ url }: { url: string }) {
  const [broken, setBroken] = useState(false)
  return <div className="wf-thumb">{url && !broken && <img src={url} alt="" loading="lazy" onError={() => setBroken(true)} />}</div>
}

// The automation rows of one page, each with its error and, when opened, its nodes.
export function WorkflowRowsTable({ rows, lookup, openDetails, retrying, onToggleDetails, onRetry, onOpenProductWorkspace }: WorkflowRowsTableProps) {
  const { t } = useTranslation()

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
            <StatusBadge variant={rowStatusVariants[row.status] ?? 'secondary'}>{rowStatusLabel(row.status, t)}</StatusBadge>
          </td>
          <td>{formatTaskTime(row.createdAt)}</td>
          <td>
            <div className="button-row">
              <span>{t('workflowAutomation.executedSummary', { executed: row.executedNodes, failed: row.failedNodes })}</span>
              {nodes.length > 0 && (
                <button type="button" className="link-button" aria-expanded={open} onClick={() => onToggleDetails(row.id)}>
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
              {open && <WorkflowNodeList row={row} nodes={nodes} retrying={retrying} onRetry={onRetry} />}
            </td>
          </tr>
        )}
      </Fragment>
    )
  }

  return (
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
      <tbody>{rows.map(tableRow)}</tbody>
    </table>
  )
}
