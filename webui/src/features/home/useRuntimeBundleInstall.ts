import { useCallback, useEffect, useRef, useState } from 'react'
import { useTranslation } from 'react-i18next'
import { localizeBackendError, localizeBundleProgress } from '../../shared/i18n/backendMessages'
import { ipc } from '../../shared/ipc'
import type { RuntimeStatus } from '../dashboard/dashboardData'
import {
  downloadPollMs,
  type RuntimeBundleDownloadProgress,
  type RuntimeSetupState,
} from '../runtimeSetup/runtimeSetup'

export interface RuntimeBundleInstall {
  setupState: RuntimeSetupState | null
  error: string | null
  progressMessage: string | null
  percent: number | null
  busy: boolean
  canInstall: boolean
  install: () => Promise<void>
}

const readProgress = () => ipc.getRuntimeBundleDownloadProgress() as unknown as Promise<RuntimeBundleDownloadProgress>

// Download and install of the local engine from the top bar, for a runtime the
// user skipped at start. At most one progress loop runs at a time.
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
  // Raised when a loop ends by itself, so a new one starts if still needed.
  const [loopEnds, setLoopEnds] = useState(0)
  const pollingGuard = useRef(false)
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
        const progress = await readProgress()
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

  useEffect(() => {
    if (!following || pollingGuard.current) return
    pollingGuard.current = true
    let running = true
    let inFlight = false
    const halt = () => {
      if (!running) return false
      running = false
      clearInterval(timer)
      pollingGuard.current = false
      return true
    }
    const stop = () => {
      if (halt() && mounted.current) setLoopEnds((count) => count + 1)
    }
    const afterSetupRead = () => readSetupState().catch(() => undefined)
    const timer = setInterval(() => {
      if (inFlight) return
      inFlight = true
      readProgress()
        .then((progress) => {
          if (!running) return
          setProgressMessage(progress.message ? localizeBundleProgress(progress.message, progress.percent) : null)
          setPercent(typeof progress.percent === 'number' ? progress.percent : null)
          if (progress.phase === 'failed') {
            stop()
            setDownloading(false)
            const failed = installFailedText.current
            setError(progress.error ? localizeBackendError(progress.error, failed) : failed)
            setProgressMessage(null)
            void afterSetupRead()
          } else if (progress.phase === 'completed') {
            stop()
            setDownloading(false)
            setProgressMessage(null)
            void afterSetupRead()
            void refreshRuntimeStatus()
          }
        })
        .catch((failure: unknown) => {
          if (!running) return
          stop()
          setDownloading(false)
          setError(localizeBackendError(failure, installFailedText.current))
          // A stale progress line would keep the install button disabled for
          // good; the fresh setup state tells whether a download still runs.
          setProgressMessage(null)
          void afterSetupRead()
        })
        .finally(() => {
          inFlight = false
        })
    }, downloadPollMs)
    return () => void halt()
  }, [following, loopEnds, readSetupState, refreshRuntimeStatus])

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
