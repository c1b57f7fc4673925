import { ExternalLink, FolderOpen } from 'lucide-react'
import { useTranslation } from 'react-i18next'
import { toast } from 'sonner'
import { insideDesktopShell, ipc, openAssetInNewTab } from '../../shared/ipc'
import type { Task } from '../../shared/ipc/types'
import { useExecutionModeLabel } from '../../shared/tasks/statusLabels'
import {
  formatTaskTime,
  taskInputLabel,
  taskInputPath,
  taskOutputCount,
  taskPrimaryOutputPath,
  taskProgressPercent,
} from '../../shared/tasks/taskRecords'
import { DialogActions, DialogFrame } from '../../shared/ui/DialogFrame'
import { toastFailure } from '../../shared/ui/failureToast'
import {
  isFailedTask,
  isRevealablePath,
  revealOrOpenFolder,
  taskFailure,
  taskOutputText,
  taskPointsCharged,
  taskPointsShown,
} from './records'

interface Props {
  open: boolean
  task: Task | null
  onClose: () => void
}

const nonBlankText = (value: unknown): string | undefined =>
  typeof value === 'string' && value.trim() !== '' ? value : undefined

// In the window a path reveals its file; served, where a browser cannot, it
// opens the file in a new tab.
function PathText({ text, path }: { text: string; path: string | undefined }) {
  const { t } = useTranslation()
  if (!isRevealablePath(path)) return <span className="records-path">{text}</span>
  const desktop = insideDesktopShell()

  async function reveal(target: string) {
    try {
      await revealOrOpenFolder(target, ipc.revealPathInFileManager, ipc.openDirectory)
    } catch (error) {
      toastFailure(error, t('task.records.openDirectoryFailed'))
    }
  }

  function show(target: string) {
    if (desktop) void reveal(target)
    else if (!openAssetInNewTab(target)) toast.error(t('task.records.newTabBlocked'))
  }

  return (
    <button
      type="button"
      className="link-button records-path"
      title={t(desktop ? 'task.records.revealInFileManager' : 'task.records.openInNewTab')}
      onClick={() => show(path)}
    >
      {desktop ? <FolderOpen size={14} aria-hidden /> : <ExternalLink size={14} aria-hidden />}
      <span>{text}</span>
    </button>
  )
}

function TaskDetail({ task }: { task: Task }) {
  const { t } = useTranslation()
  const executionModeLabel = useExecutionModeLabel()
  const cloud = task.executorType === 'cloud'
  const outputPath = taskPrimaryOutputPath(task)
  const outputText = taskOutputText(task, outputPath) ?? t('task.records.notGenerated')
  const outputCount = taskOutputCount(task)
  const failure = taskFailure(task, t('task.records.failureReason'))

  return (
    <div className="records-detail">
      <p className="records-detail-id">{task.id}</p>
      <div className="records-detail-facts">
        <span>{executionModeLabel(task.executorType)}</span>
        {cloud && (
          <span>
            {t(taskPointsCharged(task) ? 'task.records.pointsConsumed' : 'task.records.pointsPrice', { count: taskPointsShown(task) })}
          </span>
        )}
        {typeof task.createdAt === 'number' && (
          <span>{t('task.records.detailCreated', { time: formatTaskTime(task.createdAt) })}</span>
        )}
        {!isFailedTask(task) && <span>{t('task.records.detailProgress', { percent: taskProgressPercent(task) })}</span>}
      </div>
      <dl className="records-detail-files">
        <dt>{t('task.records.detailInput')}</dt>
        <dd>
          <PathText text={taskInputLabel(task)} path={taskInputPath(task)} />
        </dd>
        <dt>{t('task.records.detailOutput')}</dt>
        <dd>
          <PathText text={outputText} path={outputPath} />
        </dd>
      </dl>
      {cloud && <p className="hint">{t('task.records.cloudTaskId', { id: nonBlankText(task.output?.cloudTaskId) ?? '-' })}</p>}
      {outputCount > 1 && <p className="hint">{t('task.records.outputCount', { count: outputCount })}</p>}
      {failure && (
        <div className="error-text records-detail-error" role="alert">
          <p className={failure.detail ? 'records-detail-error-heading' : undefined}>{failure.message}</p>
          {failure.detail && <p>{failure.detail}</p>}
        </div>
      )}
    </div>
  )
}

export function TaskDetailDialog({ open, task, onClose }: Props) {
  const { t } = useTranslation()
  return (
    <DialogFrame open={open} onOpenChange={(next) => !next && onClose()} title={t('task.records.detailTitle')}>
      {task ? <TaskDetail task={task} /> : <p className="empty">{t('task.records.detailLoadFailed')}</p>}
      <DialogActions closeLabel={t('common.close')} />
    </DialogFrame>
  )
}
