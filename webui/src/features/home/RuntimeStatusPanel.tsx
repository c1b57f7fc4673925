import { Download, Loader2, Signal, TriangleAlert } from 'lucide-react'
import { useTranslation } from 'react-i18next'
import type { RuntimeStatus } from '../dashboard/dashboardData'
import { progressWidth } from '../runtimeSetup/runtimeSetup'
import { HoverMenu } from './HoverMenu'
import { useRuntimeStateLabel } from './runtimeStatus'
import { useRuntimeBundleInstall } from './useRuntimeBundleInstall'

export interface RuntimeStatusPanelProps {
  isRetryingRuntime: boolean
  runtimeStatus: RuntimeStatus | null
  onRetryRuntime: () => void
  onRuntimeStatusChange: (status: RuntimeStatus) => void
}

// The local engine's state as one button: retry a failed engine, or install
// one the user skipped at start.
export function RuntimeStatusPanel({
  isRetryingRuntime,
  runtimeStatus,
  onRetryRuntime,
  onRuntimeStatusChange,
}: RuntimeStatusPanelProps) {
  const { t } = useTranslation()
  const labelOf = useRuntimeStateLabel()
  const state = runtimeStatus?.state
  const skipped = state === 'skipped'
  const bundle = useRuntimeBundleInstall(skipped, onRuntimeStatusChange)

  if (skipped) {
    return (
      <HoverMenu
        className="runtime-menu"
        contentClassName="runtime-menu-content"
        trigger={
          <button type="button" className="runtime-button runtime-button--skipped" data-testid="runtime-button">
            <Download size={16} aria-hidden />
            <span>{labelOf(state)}</span>
          </button>
        }
      >
        <p className="runtime-menu-title">{t('runtime.menuTitle')}</p>
        <p className="hint">{t('runtime.menuSkippedHint')}</p>
        {(bundle.progressMessage || bundle.percent !== null) && (
          <div className="runtime-progress" role="status">
            {bundle.progressMessage && <p>{bundle.progressMessage}</p>}
            {bundle.percent !== null && (
              <div className="progress-track">
                <div className="progress-bar" style={{ width: progressWidth(bundle.percent) }} />
              </div>
            )}
          </div>
        )}
        {bundle.error && (
          <p className="runtime-error" role="alert">
            {bundle.error}
          </p>
        )}
        <button
          type="button"
          className="button button-primary"
          disabled={!bundle.canInstall}
          onClick={() => void bundle.install()}
        >
          {bundle.busy ? t('runtime.processing') : t('runtime.downloadInstall')}
        </button>
      </HoverMenu>
    )
  }

  const tone = state === 'ready' ? 'ready' : state === 'failed' ? 'failed' : 'preparing'
  const icon =
    tone === 'ready' ? (
      <Signal size={16} aria-hidden data-icon="signal" />
    ) : tone === 'failed' ? (
      <TriangleAlert size={16} aria-hidden data-icon="warning" />
    ) : (
      <Loader2 size={16} aria-hidden className="spin" data-icon="loader" />
    )
  const label = runtimeStatus ? labelOf(state) : ''
  return (
    <button
      type="button"
      className={`runtime-button runtime-button--${tone}`}
      data-testid="runtime-button"
      title={label || undefined}
      aria-label={label || t('runtime.menuTitle')}
      disabled={isRetryingRuntime || state === 'preparing'}
      onClick={onRetryRuntime}
    >
      {icon}
      {label && <span>{label}</span>}
    </button>
  )
}
