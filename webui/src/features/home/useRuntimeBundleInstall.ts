import { useCallback, useEffect, useRef, useState } from 'react'
import { useTranslation } from 'react-i18next'
import { usePoll } from '../../shared/hooks/usePoll'
import { localizeBackendError } from '../../shared/i18n/backendMessages'
import { ipc } from '../../shared/ipc'
import type { RuntimeStatus } from '../dashboard/dashboardData'
import { followBundleDownload, readBundleProgress } from '../runtimeSetup/followBundleDownload'
import { downloadPollMs, type RuntimeSetupState } from '../runtimeSetup/runtimeSetup'

export interface RuntimeBundleInstall {
  setupState: RuntimeSetupState | null
  error: string | null
  progressMessage: string | null
  percent: number | null
  busy: boolean
  canInstall: boolean
  install: () => Promise<void>
}

// Download and install of the local engine from the top bar, for a runtime the
// user skipped at start.
export function useRuntimeBundleInstall(
  skipped: boolean,
  onRuntimeStatusChange: (status: RuntimeStatus) => void,
): RuntimeBundleInstall {
  const { t } = useTranslation()
  const [setupState, setSetupState] = useState<RuntimeSetupState | null>(null)
  const [error, setError] = useState<string | null>(null)
  const [downloading, setDownloading] = useState(false)
  const [progressMessage, setProgressMessage] = useState<string | null>(null)
  const [percent, setPercent] = useState<number | null>(null)
  const mounted = useRef(true)
  const onStatusChange = useRef(onRuntimeStatusChange)
  onStatusChange.current = onRuntimeStatusChange
  const installFailed = t('runtime.installFailed')
  const installFailedText = useRef(installFailed)
  installFailedText.current = installFailed

  useEffect(() => {
    mounted.current = true
    return () => {
      mounted.current = false
    }
  }, [])

  const readSetupState = useCallback(async () => {
    const next = (await ipc.getRuntimeSetupState()) as unknown as RuntimeSetupState
    if (mounted.current) setSetupState(next)
    return next
  }, [])

  // Restarting starts the freshly installed engine; the dashboard poll
  // catches up in any case.
  const refreshRuntimeStatus = useCallback(async () => {
    try {
      onStatusChange.current((await ipc.retryRuntimeStart()) as RuntimeStatus)
    } catch {
      try {
        onStatusChange.current((await ipc.getRuntimeStatus()) as RuntimeStatus)
      } catch {
        // Nothing changes.
      }
    }
  }, [])

  useEffect(() => {
    if (!skipped) return
    readSetupState().catch((failure: unknown) => {
      if (mounted.current) setError(localizeBackendError(failure, installFailedText.current))
    })
  }, [skipped, readSetupState])

  const install = async () => {
    if (!setupState?.downloadUrl) {
      setError(t('runtime.downloadUrlMissing'))
      return
    }
    setError(null)
    setDownloading(true)
    setProgressMessage(t('runtime.preparingDownload'))
    setPercent(0)
    try {
      await ipc.startRuntimeBundleDownload()
      const next = await readSetupState()
      if (!next.downloadInProgress) {
        const progress = await readBundleProgress()
        if (progress.phase === 'completed') await refreshRuntimeStatus()
      }
    } catch (failure) {
      if (!mounted.current) return
      setDownloading(false)
      setProgressMessage(null)
      setError(localizeBackendError(failure, installFailed))
    }
  }

  const following = skipped && (downloading || setupState?.downloadInProgress === true)

  // A loop that ended while the setup state still reports a download starts again.
  usePoll(
    following,
    { intervalMs: downloadPollMs, immediate: false, resumes: true },
    followBundleDownload(installFailed, { message: setProgressMessage, percent: setPercent }, (ending) => {
      setDownloading(false)
      // A stale progress line would keep the install button disabled for
      // good; the fresh setup state tells whether a download still runs.
      setProgressMessage(null)
      if (ending.kind !== 'completed') setError(ending.error)
      void readSetupState().catch(() => undefined)
      if (ending.kind === 'completed') void refreshRuntimeStatus()
    }),
  )

  const busy = downloading || setupState?.downloadInProgress === true || progressMessage !== null
  return {
    setupState,
    error,
    progressMessage,
    percent,
    busy,
    canInstall: !busy && Boolean(setupState?.downloadUrl),
    install,
  }
}
