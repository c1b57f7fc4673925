import { useEffect, useRef, useState } from 'react'
import { useTranslation } from 'react-i18next'
import { usePoll } from '../../shared/hooks/usePoll'
import { localizeBackendError } from '../../shared/i18n/backendMessages'
import { ipc } from '../../shared/ipc'
import { SetupFrame } from '../../shared/ui/SetupFrame'
import { followBundleDownload, readBundleProgress } from './followBundleDownload'
import {
  decoderPollMs,
  decoderReadyFor,
  downloadPollMs,
  isWindowsPlatform,
  progressWidth,
  troubleshootingKey,
  type FfmpegSetupProgress,
  type RuntimeSetupState,
} from './runtimeSetup'

interface Props {
  initialState: RuntimeSetupState
  onComplete: () => void
}

export function RuntimeSetupScreen({ initialState, onComplete }: Props) {
  const { t } = useTranslation()
  const [state, setState] = useState(initialState)
  const [error, setError] = useState<string | null>(null)
  const [skipping, setSkipping] = useState(false)
  const [downloadStarted, setDownloadStarted] = useState(false)
  const [progressMessage, setProgressMessage] = useState<string | null>(null)
  const [percent, setPercent] = useState<number | null>(null)
  const [decoderReady, setDecoderReady] = useState(decoderReadyFor(initialState))
  const [decoderMessage, setDecoderMessage] = useState<string | null>(initialState.ffmpegSetupMessage ?? null)
  const [decoderPolling, setDecoderPolling] = useState(false)
  const mounted = useRef(true)
  useEffect(() => {
    mounted.current = true
    return () => {
      mounted.current = false
    }
  }, [])

  const windows = isWindowsPlatform(state.platform)
  const busy = (windows && !decoderReady) || downloadStarted || state.downloadInProgress || progressMessage !== null
  const installFailed = t('system.runtimeSetup.runtimeInstallFailed')

  const refresh = async () => {
    const next = (await ipc.getRuntimeSetupState()) as unknown as RuntimeSetupState
    if (!mounted.current) return next
    setState(next)
    if (decoderReadyFor(next)) {
      setDecoderReady(true)
      setDecoderMessage(null)
    }
    return next
  }

  // The download button and the poll can both see the end of one download.
  const completed = useRef(false)
  const complete = async () => {
    if (completed.current) return
    completed.current = true
    await ipc.retryRuntimeStart().catch(() => undefined)
    if (mounted.current) onComplete()
  }

  const download = async () => {
    if (!state.downloadUrl) {
      setError(t('system.runtimeSetup.noDownloadUrlConfigured'))
      return
    }
    setError(null)
    setDownloadStarted(true)
    setProgressMessage(t('system.runtimeSetup.preparingDownload'))
    setPercent(0)
    try {
      await ipc.startRuntimeBundleDownload()
      const next = await refresh()
      if (!next.downloadInProgress) {
        const progress = await readBundleProgress()
        if (progress.phase === 'completed') {
          setDownloadStarted(false)
          setProgressMessage(null)
          await complete()
        }
      }
    } catch (failure) {
      if (!mounted.current) return
      setDownloadStarted(false)
      setProgressMessage(null)
      setError(localizeBackendError(failure, installFailed))
    }
  }

  usePoll(
    downloadStarted || state.downloadInProgress,
    { intervalMs: downloadPollMs, immediate: false },
    followBundleDownload(installFailed, { message: setProgressMessage, percent: setPercent }, (ending) => {
      setDownloadStarted(false)
      // A stale progress line would keep both buttons disabled for good.
      setProgressMessage(null)
      if (ending.kind === 'completed') {
        refresh()
          .catch(() => undefined)
          .then(complete)
        return
      }
      setError(ending.error)
      // After a failed read the refreshed state decides whether a download
      // still runs; without one the screen stops following it rather than
      // stay disabled.
      refresh().catch(() => {
        if (ending.kind === 'unreadable' && mounted.current) setState((current) => ({ ...current, downloadInProgress: false }))
      })
    }),
  )

  useEffect(() => {
    if (!windows || decoderReadyFor(initialState)) return
    let alive = true
    ipc
      .startFfmpegWindowsBundleInstall()
      .then(() => alive && setDecoderPolling(true))
      .catch((failure: unknown) => {
        if (alive) setError(localizeBackendError(failure, t('system.runtimeSetup.videoDecoderInstallFailed')))
      })
    return () => {
      alive = false
    }
    // eslint-disable-next-line react-hooks/exhaustive-deps -- runs once when the screen shows
  }, [])

  usePoll(decoderPolling, { intervalMs: decoderPollMs, immediate: false }, {
    read: () => ipc.getFfmpegWindowsSetupProgress() as unknown as Promise<FfmpegSetupProgress>,
    onReply: (progress) => {
      setDecoderMessage(progress.message || t('system.runtimeSetup.installingVideoDecoder'))
      if (progress.phase === 'failed') {
        setDecoderPolling(false)
        setError(progress.error || t('system.runtimeSetup.videoDecoderInstallFailed'))
        setDecoderMessage(null)
        return false
      }
      if (progress.phase === 'completed') {
        setDecoderPolling(false)
        setDecoderReady(true)
        setDecoderMessage(null)
        refresh().catch(() => undefined)
        return false
      }
      return true
    },
    onError: (failure) => {
      setDecoderPolling(false)
      setError(localizeBackendError(failure, t('system.runtimeSetup.videoDecoderInstallFailed')))
      return false
    },
  })

  const skip = async () => {
    setError(null)
    setSkipping(true)
    try {
      await ipc.setRuntimeSetupSkipped(true)
      if (mounted.current) onComplete()
    } catch (failure) {
      if (mounted.current) setError(localizeBackendError(failure, installFailed))
    } finally {
      if (mounted.current) setSkipping(false)
    }
  }

  const status = decoderMessage ?? progressMessage
  return (
    <SetupFrame title={t('system.runtimeSetup.installTitle')} description={t('system.runtimeSetup.description')}>
      <p className="hint" data-testid="runtime-platform">
        {t('system.runtimeSetup.platformLabel', { platform: state.platform })}
        {!state.downloadUrl && t('system.runtimeSetup.noDownloadUrlSuffix')}
      </p>
      {status && (
        <div className="status-box" role="status">
          <p>{status}</p>
          {decoderMessage === null && percent !== null && (
            <div className="progress-track">
              <div className="progress-bar" style={{ width: progressWidth(percent) }} />
            </div>
          )}
        </div>
      )}
      {error && (
        <div className="error-block" role="alert">
          <p>{error}</p>
          <p className="hint">{t(troubleshootingKey(state.platform))}</p>
        </div>
      )}
      <div className="setup-actions">
        <button
          type="button"
          className="button button-primary button-block"
          disabled={busy || !state.downloadUrl}
          onClick={() => void download()}
        >
          {busy ? t('system.workspace.processing') : t('system.runtimeSetup.download')}
        </button>
        <button type="button" className="button button-block" disabled={busy || skipping} onClick={() => void skip()}>
          {skipping ? t('system.workspace.processing') : t('system.runtimeSetup.skip')}
        </button>
      </div>
    </SetupFrame>
  )
}
