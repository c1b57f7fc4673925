import { useEffect, useRef, useState, type MouseEvent } from 'react'
import { Trans, useTranslation } from 'react-i18next'
import { X } from 'lucide-react'
import { TaskForm } from '../../shared/forms/TaskForm'
import type { FormValues } from '../../shared/forms/taskFormState'
import { localizePreparationMessage, type DescribedFailure } from '../../shared/i18n/backendMessages'
import type { ProductDefinition } from '../../shared/ipc/types'
import { formatByteSize } from '../../shared/media/mediaFiles'
import { isRuntimeBlocked } from '../../shared/tasks/taskRecords'
import { useExecutionModeLabel, usePreparationPhaseLabel } from '../../shared/tasks/statusLabels'
import { StatusBadge } from '../../shared/ui/StatusBadge'
import { progressPercent, type PreparationProgress, type PreparationStatus } from './preparationRecords'
import type { CloudPointsSummary, RuntimeStatusView } from './taskDialogModel'
import './tasks.css'

export const taskDialogFormId = 'task-dialog-form'
// The closing transition; the product stays on screen meanwhile.
export const taskDialogCloseDelayMs = 280
const shownLogLines = 4

export interface TaskDialogProps {
  cloudPointsSummary: CloudPointsSummary | null
  // The failure of the dialog's last action, shown in it.
  error: DescribedFailure | null
  formValues: FormValues
  isCancelingPreparation: boolean
  isOpen: boolean
  isPreparingTask: boolean
  isSubmitting: boolean
  preparationProgress: PreparationProgress | null
  runtimeReady: boolean
  runtimeStatus: RuntimeStatusView | null | undefined
  selectedProductDefinition: ProductDefinition | null | undefined
  selectedProductPreparation: PreparationStatus | null | undefined
  taskPreparationReady: boolean
  onCancelPreparation: () => void
  onChangeField: (key: string, value: unknown) => void
  onClose: () => void
  onPickFile: (key: string) => void
  onPickDirectory: (key: string) => void
  onPrepareTask: () => void
  onSubmit: () => void
}

function afterTwoFrames(callback: () => void): () => void {
  let second = 0
  const first = requestAnimationFrame(() => {
    second = requestAnimationFrame(callback)
  })
  return () => {
    cancelAnimationFrame(first)
    cancelAnimationFrame(second)
  }
}

function ProgressBlock({ progress }: { progress: PreparationProgress }) {
  const { t } = useTranslation()
  const phaseLabel = usePreparationPhaseLabel()
  const failed = progress.phase === 'failed'
  const logs = (progress.logs ?? []).slice(-shownLogLines)
  return (
    <section className="task-dialog-progress" aria-live="polite">
      <div className="row-between">
        <strong>{phaseLabel(progress.phase)}</strong>
        <span className="hint">
          {progress.completedSteps ?? 0}/{progress.totalSteps ?? 0}
        </span>
      </div>
      {progress.message ? <p className="task-dialog-progress-message">{localizePreparationMessage(progress.message)}</p> : null}
      <div className="progress-track">
        <div
          className={failed ? 'progress-bar progress-bar--failed' : 'progress-bar'}
          style={{ width: `${progressPercent(progress)}%` }}
        />
      </div>
      {progress.currentItem ? <p className="hint">{t('task.dialog.currentItem', { item: progress.currentItem })}</p> : null}
      {progress.totalBytes != null ? (
        <p className="hint">
          {t('task.dialog.downloadProgress', {
            downloaded: formatByteSize(progress.downloadedBytes ?? 0),
            total: formatByteSize(progress.totalBytes),
          })}
        </p>
      ) : null}
      {logs.length > 0 ? (
        <ul className="task-dialog-logs">
          {logs.map((line, index) => (
            <li key={`${index}-${line}`}>{localizePreparationMessage(line)}</li>
          ))}
        </ul>
      ) : null}
    </section>
  )
}

export function TaskDialog(props: TaskDialogProps) {
  const { t } = useTranslation()
  const modeLabel = useExecutionModeLabel()
  const { isOpen, selectedProductDefinition } = props
  const [shownProduct, setShownProduct] = useState<ProductDefinition | null>(null)
  const [visible, setVisible] = useState(false)

  useEffect(() => {
    if (isOpen && selectedProductDefinition) setShownProduct(selectedProductDefinition)
  }, [isOpen, selectedProductDefinition])

  useEffect(() => {
    if (isOpen) return afterTwoFrames(() => setVisible(true))
    setVisible(false)
    const timer = setTimeout(() => setShownProduct(null), taskDialogCloseDelayMs)
    return () => clearTimeout(timer)
  }, [isOpen])

  // Escape closes it, unless it is meant for a dialog opened above this one.
  const dialogRef = useRef<HTMLDivElement>(null)
  const { onClose } = props
  useEffect(() => {
    if (!isOpen) return
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key !== 'Escape' || event.defaultPrevented) return
      const other = document.activeElement?.closest('[role="dialog"]')
      if (other && other !== dialogRef.current) return
      onClose()
    }
    document.addEventListener('keydown', onKeyDown)
    return () => document.removeEventListener('keydown', onKeyDown)
  }, [isOpen, onClose])

  if (!shownProduct) return null

  const product = shownProduct
  const isCloud = product.executionMode === 'cloud'
  const runtimeBlocked = !isCloud && isRuntimeBlocked(props.runtimeStatus?.state)
  const preparation = props.selectedProductPreparation
  const progress = props.preparationProgress
  const ready = preparation?.status === 'ready'
  const description = typeof product.description === 'string' && product.description.trim() ? product.description : ''

  const prepareLabel = runtimeBlocked
    ? t('task.dialog.localRuntimeBlocked')
    : !preparation
      ? t('task.dialog.checking')
      : props.isPreparingTask
        ? t('task.dialog.installingPlugin')
        : ready
          ? t('task.dialog.pluginReady')
          : t('task.dialog.installPlugin')
  const prepareDisabled = runtimeBlocked || !preparation || props.isPreparingTask || ready
  const cancelDisabled = props.isCancelingPreparation || progress?.cancellable !== true
  const runDisabled =
    props.isSubmitting || runtimeBlocked || (!isCloud && !props.runtimeReady) || !props.taskPreparationReady

  const closeOnBackdrop = (event: MouseEvent) => {
    if (event.target === event.currentTarget) props.onClose()
  }

  return (
    <div className={visible ? 'task-dialog-backdrop task-dialog-backdrop--open' : 'task-dialog-backdrop'} onClick={closeOnBackdrop}>
      <div ref={dialogRef} className="task-dialog" role="dialog" aria-modal="true" aria-labelledby="task-dialog-title">
        <header className="task-dialog-header">
          <div className="task-dialog-heading">
            <div className="task-dialog-title-row">
              <h2 id="task-dialog-title" className="dialog-title">
                {product.name}
              </h2>
              <StatusBadge variant="outline">{modeLabel(product.executionMode)}</StatusBadge>
            </div>
            <p className="dialog-description">{description || t('task.dialog.defaultDescription')}</p>
          </div>
          <button type="button" className="icon-button" aria-label={t('common.close')} onClick={props.onClose}>
            <X size={18} aria-hidden />
          </button>
        </header>

        {progress && progress.phase !== 'completed' ? <ProgressBlock progress={progress} /> : null}

        <div className="task-dialog-body">
          <TaskForm
            fields={product.form.fields}
            formId={taskDialogFormId}
            formValues={props.formValues}
            onChangeField={props.onChangeField}
            onPickFile={props.onPickFile}
            onPickDirectory={props.onPickDirectory}
            onSubmit={props.onSubmit}
          />
        </div>

        {props.error && (
          <div className="task-dialog-error" role="alert">
            <strong>{props.error.message}</strong>
            {props.error.detail && <p>{props.error.detail}</p>}
          </div>
        )}

        <footer className="task-dialog-footer">
          {isCloud && props.cloudPointsSummary ? (
            <div className="task-dialog-points" data-testid="task-dialog-points">
              <span>
                {props.cloudPointsSummary.perTask}
                {t('task.dialog.pointsPerTaskUnit')}
              </span>
              <span>
                <Trans
                  i18nKey="task.dialog.tasksTotal"
                  values={{ count: props.cloudPointsSummary.taskCount, total: props.cloudPointsSummary.total }}
                  components={[<strong key="count" />, <strong key="total" />]}
                />
              </span>
            </div>
          ) : (
            <span />
          )}
          <div className="button-row">
            <button type="button" className="button" disabled={prepareDisabled} onClick={() => props.onPrepareTask()}>
              {prepareLabel}
            </button>
            {props.isPreparingTask ? (
              <button type="button" className="button" disabled={cancelDisabled} onClick={() => props.onCancelPreparation()}>
                {props.isCancelingPreparation ? t('task.dialog.cancelingPrep') : t('task.dialog.cancelPrep')}
              </button>
            ) : null}
            <button type="submit" form={taskDialogFormId} className="button button-primary" disabled={runDisabled}>
              {props.isSubmitting ? t('task.dialog.creating') : t('task.dialog.startExecution')}
            </button>
          </div>
        </footer>
      </div>
    </div>
  )
}
