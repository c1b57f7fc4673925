import { Image as ImageIcon, Layers, ListTodo } from 'lucide-react'
import { useEffect, useState } from 'react'
import { useTranslation } from 'react-i18next'
import { toAssetUrl } from '../../shared/ipc'
import type { Task } from '../../shared/ipc/types'
import { isImagePath } from '../../shared/media/mediaFiles'
import { taskStatusVariant, useTaskStatusLabels } from '../../shared/tasks/statusLabels'
import { formatTaskTime, groupSummaryText, isGroupRoot, pathBaseName, taskInputPath } from '../../shared/tasks/taskRecords'
import { StatusBadge } from '../../shared/ui/StatusBadge'
import { HoverMenu } from './HoverMenu'
import { taskCenterBadgeCount, useConfirmedThumbnails, type TopBarSummary } from './taskCenter'

interface Props {
  tasks: Task[]
  summary: TopBarSummary
  onOpenTaskRecords: () => void
  onSelectTaskRecord: (task: Task) => void
}

function Thumbnail({ path }: { path: string }) {
  const [failed, setFailed] = useState(false)
  useEffect(() => setFailed(false), [path])
  if (failed) return <ImageIcon size={18} aria-hidden className="task-thumb-icon" />
  return <img className="task-thumb" src={toAssetUrl(path)} alt="" loading="lazy" onError={() => setFailed(true)} />
}

function TaskItem({ task, confirmed, onSelect }: { task: Task; confirmed: ReadonlySet<string>; onSelect: () => void }) {
  const { t } = useTranslation()
  const statusLabel = useTaskStatusLabels()
  const groupRoot = isGroupRoot(task)
  const inputPath = taskInputPath(task)
  const showImage = !groupRoot && inputPath !== undefined && isImagePath(inputPath) && confirmed.has(inputPath)
  const name = task.productName?.trim() || task.productType
  return (
    <button type="button" className="task-center-item" onClick={onSelect}>
      <span className="task-thumb-slot">
        {groupRoot ? (
          <Layers size={18} aria-hidden data-icon="group" />
        ) : (
          showImage && <Thumbnail path={inputPath} />
        )}
      </span>
      <span className="task-center-text">
        <span className="task-center-name">{name}</span>
        <span className="task-center-meta">
          {typeof task.createdAt === 'number' ? formatTaskTime(task.createdAt) : ''}
          {groupRoot ? (
            <span className="task-center-detail">{groupSummaryText(task, t)}</span>
          ) : (
            inputPath && (
              <span className="task-center-detail" title={inputPath}>
                {pathBaseName(inputPath)}
              </span>
            )
          )}
        </span>
      </span>
      <StatusBadge variant={taskStatusVariant(task.status)}>{statusLabel(task.status)}</StatusBadge>
    </button>
  )
}

// The ten most recent tasks with a count of unfinished ones.
export function TaskCenter({ tasks, summary, onOpenTaskRecords, onSelectTaskRecord }: Props) {
  const { t } = useTranslation()
  const confirmed = useConfirmedThumbnails(tasks)
  const unfinished = taskCenterBadgeCount(summary)
  return (
    <HoverMenu
      className="task-center"
      contentClassName="task-center-content"
      trigger={
        <button type="button" className="button task-center-trigger">
          <ListTodo size={16} aria-hidden />
          {t('topbar.taskCenter')}
          {unfinished > 0 && <span className="task-center-badge">{unfinished}</span>}
        </button>
      }
    >
      {(close) => (
        // Each choice opens the records, so the panel closes rather than cover them.
        <>
          <p className="task-center-title">{t('topbar.recentTasksTitle')}</p>
          <p className="hint">{t('topbar.recentTasksHint')}</p>
          {tasks.length === 0 ? (
            <p className="hint task-center-empty">{t('topbar.noTasks')}</p>
          ) : (
            <div className="task-center-list">
              {tasks.map((task) => (
                <TaskItem
                  key={task.id}
                  task={task}
                  confirmed={confirmed}
                  onSelect={() => {
                    close()
                    onSelectTaskRecord(task)
                  }}
                />
              ))}
            </div>
          )}
          <button
            type="button"
            className="button task-center-more"
            onClick={() => {
              close()
              onOpenTaskRecords()
            }}
          >
            {t('topbar.viewMoreTasks')}
          </button>
        </>
      )}
    </HoverMenu>
  )
}
