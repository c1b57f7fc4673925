import { ChevronDown, ChevronRight } from 'lucide-react'
import { Fragment, useEffect, useRef, type KeyboardEvent } from 'react'
import { useTranslation } from 'react-i18next'
import type { Task } from '../../shared/ipc/types'
import { taskStatusVariant, useTaskStatusLabels } from '../../shared/tasks/statusLabels'
import {
  formatTaskTime,
  groupSummaryText,
  isGroupRoot,
  pathBaseName,
  taskInputPath,
  taskProgressPercent,
} from '../../shared/tasks/taskRecords'
import { StatusBadge } from '../../shared/ui/StatusBadge'
import {
  checkStateOf,
  isFailedTask,
  pageRowIds,
  rowIdSet,
  taskFailure,
  taskPointsShown,
  type CheckState,
  type ChildrenByRoot,
  type RecordRow,
} from './records'

const columnCount = 8

interface Props {
  rows: readonly RecordRow[]
  childrenByRoot: ChildrenByRoot
  expanded: ReadonlySet<string>
  childrenLoading: ReadonlySet<string>
  selected: ReadonlySet<string>
  onSelectedChange: (selected: ReadonlySet<string>) => void
  selectedTaskId: string | null
  onToggleGroup: (rootId: string) => void
  onOpenTask: (task: Task) => void
}

function TriStateCheckbox({ state, label, onChange }: { state: CheckState; label: string; onChange: () => void }) {
  const input = useRef<HTMLInputElement>(null)
  useEffect(() => {
    if (input.current) input.current.indeterminate = state === 'mixed'
  }, [state])
  return (
    <input
      ref={input}
      type="checkbox"
      aria-label={label}
      aria-checked={state === 'mixed' ? 'mixed' : state === 'checked'}
      checked={state === 'checked'}
      onChange={onChange}
      onClick={(event) => event.stopPropagation()}
    />
  )
}

// Ticks every id of the set, or clears them when all are ticked already.
function toggled(selected: ReadonlySet<string>, ids: readonly string[]): ReadonlySet<string> {
  const next = new Set(selected)
  if (checkStateOf(ids, selected) === 'checked') for (const id of ids) next.delete(id)
  else for (const id of ids) next.add(id)
  return next
}

const productLabel = (task: Task) => task.productName?.trim() || task.productType

export function RecordsTable(props: Props) {
  const { t } = useTranslation()
  const statusLabel = useTaskStatusLabels()
  const pageIds = pageRowIds(props.rows, props.childrenByRoot)

  function activate(task: Task) {
    if (isGroupRoot(task)) props.onToggleGroup(task.id)
    else props.onOpenTask(task)
  }

  function onRowKey(event: KeyboardEvent, task: Task) {
    if (event.target !== event.currentTarget || (event.key !== 'Enter' && event.key !== ' ')) return
    event.preventDefault()
    activate(task)
  }

  function renderRow({ task, child }: RecordRow) {
    const groupRoot = !child && isGroupRoot(task)
    const open = props.expanded.has(task.id)
    const ids = child ? [task.id] : rowIdSet(task, props.childrenByRoot)
    const inputPath = taskInputPath(task)
    const cloud = task.executorType === 'cloud'
    const failed = isFailedTask(task)
    const failure = failed ? taskFailure(task, t('task.records.failureReason')) : undefined
    const classes = ['records-row', child ? 'records-row--child' : '', props.selectedTaskId === task.id ? 'records-row--selected' : '']
    return (
      <tr
        key={task.id}
        className={classes.filter(Boolean).join(' ')}
        tabIndex={0}
        aria-expanded={groupRoot ? open : undefined}
        data-task-id={task.id}
        onClick={() => activate(task)}
        onKeyDown={(event) => onRowKey(event, task)}
      >
        <td className="records-cell-expand">
          {groupRoot && (
            <button
              type="button"
              className="icon-button"
              aria-label={t(open ? 'task.records.collapseSubtasksAria' : 'task.records.expandSubtasksAria')}
              onClick={(event) => {
                event.stopPropagation()
                props.onToggleGroup(task.id)
              }}
            >
              {open ? <ChevronDown size={14} aria-hidden /> : <ChevronRight size={14} aria-hidden />}
            </button>
          )}
        </td>
        <td className="records-cell-select">
          <TriStateCheckbox
            state={checkStateOf(ids, props.selected)}
            label={t(child ? 'task.records.selectChildTaskAria' : 'task.records.selectTaskAria', { id: task.id })}
            onChange={() => props.onSelectedChange(toggled(props.selected, ids))}
          />
        </td>
        <td className={child ? 'records-cell-product records-cell-product--child' : 'records-cell-product'}>
          {child ? t('task.records.childItem', { name: productLabel(task) }) : productLabel(task)}
        </td>
        <td className="path-cell" title={groupRoot ? undefined : inputPath}>
          {groupRoot ? groupSummaryText(task, t) : inputPath ? pathBaseName(inputPath) : '—'}
        </td>
        <td>
          <StatusBadge variant={taskStatusVariant(task.status)}>{statusLabel(task.status)}</StatusBadge>
          {failure && (
            <span className="records-failure" title={failure.detail ? `${failure.message}: ${failure.detail}` : failure.message}>
              {failure.detail ?? failure.message}
            </span>
          )}
        </td>
        <td>
          {t(cloud ? 'task.records.executorCloud' : 'task.records.executorLocal')}
          {cloud && ` · ${t('task.records.pointsSpent', { count: taskPointsShown(task) })}`}
        </td>
        <td>{typeof task.createdAt === 'number' ? formatTaskTime(task.createdAt) : '—'}</td>
        <td>{failed ? '—' : `${taskProgressPercent(task)}%`}</td>
      </tr>
    )
  }

  return (
    <table className="file-table records-table">
      <thead>
        <tr>
          <th className="records-cell-expand">
            <span className="visually-hidden">{t('task.records.expandSubtasksAria')}</span>
          </th>
          <th className="records-cell-select">
            <TriStateCheckbox
              state={checkStateOf(pageIds, props.selected)}
              label={t('task.records.selectAllPageAria')}
              onChange={() => props.onSelectedChange(toggled(props.selected, pageIds))}
            />
          </th>
          <th>{t('task.records.colProduct')}</th>
          <th>{t('task.records.colInputFile')}</th>
          <th>{t('task.records.colStatus')}</th>
          <th>{t('task.records.colExecution')}</th>
          <th>{t('task.records.colCreatedAt')}</th>
          <th>{t('task.records.colProgress')}</th>
        </tr>
      </thead>
      <tbody>
        {props.rows.map((row) => (
          <Fragment key={row.task.id}>
            {renderRow(row)}
            {!row.child && props.expanded.has(row.task.id) && props.childrenLoading.has(row.task.id) && (
              <tr className="records-row--child">
                <td colSpan={columnCount} className="records-loading-children">
                  {t('task.records.loadingChildren')}
                </td>
              </tr>
            )}
          </Fragment>
        ))}
      </tbody>
    </table>
  )
}
