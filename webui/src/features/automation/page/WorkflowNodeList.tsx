import { RotateCcw } from 'lucide-react'
import { useTranslation } from 'react-i18next'
import { StatusBadge, type StatusBadgeVariant } from '../../../shared/ui/StatusBadge'
import type { WorkflowAutomationRow, WorkflowNodeKey, WorkflowNodeState } from '../model'
import { canRetryNode, nodeLabelKeys, nodeStatusKeys } from './pageState'

const nodeStatusVariants: Record<string, StatusBadgeVariant> = {
  pending: 'secondary',
  running: 'warning',
  success: 'success',
  failed: 'destructive',
  skipped: 'outline',
}

// The node whose retry is running; every other retry waits for it.
export interface RetryMark {
  rowId: string
  nodeKey: WorkflowNodeKey
}

export interface WorkflowNodeListProps {
  row: WorkflowAutomationRow
  nodes: readonly WorkflowNodeState[]
  retrying: RetryMark | null
  onRetry: (row: WorkflowAutomationRow, node: WorkflowNodeState) => void
}

// The nodes of one automation row with their counts, errors and retry buttons.
export function WorkflowNodeList({ row, nodes, retrying, onRetry }: WorkflowNodeListProps) {
  const { t } = useTranslation()
  return (
    <ul className="wf-node-list">
      {nodes.map((node) => (
        <li key={node.key} className="wf-node" data-node={node.key}>
          <span className="wf-node-label">{t(nodeLabelKeys[node.key])}</span>
          <StatusBadge variant={nodeStatusVariants[node.status] ?? 'secondary'}>{t(nodeStatusKeys[node.status])}</StatusBadge>
          <span className="hint">
            {t('workflowAutomation.nodeCountSummary', { success: node.generatedTotal, failed: node.failedTotal })}
          </span>
          {node.errorMessage && <span className="wf-node-error">{node.errorMessage}</span>}
          {retrying?.rowId === row.id && retrying.nodeKey === node.key ? (
            <span className="spinner wf-inline-spinner" role="status" aria-label={t('common.loading')} />
          ) : (
            canRetryNode(row, node) && (
              <button type="button" className="button" disabled={retrying !== null} onClick={() => onRetry(row, node)}>
                <RotateCcw size={14} aria-hidden />
                {t('workflowAutomation.retry')}
              </button>
            )
          )}
        </li>
      ))}
    </ul>
  )
}
