import type { PollHandlers } from '../../shared/hooks/usePoll'
import { localizeBackendError, localizeBundleProgress } from '../../shared/i18n/backendMessages'
import { ipc } from '../../shared/ipc'
import type { RuntimeBundleDownloadProgress } from './runtimeSetup'

export const readBundleProgress = () =>
  ipc.getRuntimeBundleDownloadProgress() as unknown as Promise<RuntimeBundleDownloadProgress>

// How following the download ended; a failure carries its translated text.
export type BundleDownloadEnd = { kind: 'completed' } | { kind: 'failed' | 'unreadable'; error: string }

// The poll of the local engine's download, shared by the setup screen and the
// top bar: every reply shows its progress line; a finished or failed download,
// or a progress that cannot be read, ends the loop and is handed to `end`.
export function followBundleDownload(
  installFailed: string,
  show: { message: (text: string | null) => void; percent: (value: number | null) => void },
  end: (ending: BundleDownloadEnd) => void,
): PollHandlers<RuntimeBundleDownloadProgress> {
  return {
    read: readBundleProgress,
    onReply: (progress) => {
      show.message(progress.message ? localizeBundleProgress(progress.message, progress.percent) : null)
      show.percent(typeof progress.percent === 'number' ? progress.percent : null)
      if (progress.phase === 'failed') {
        end({ kind: 'failed', error: progress.error ? localizeBackendError(progress.error, installFailed) : installFailed })
        return false
      }
      if (progress.phase !== 'completed') return true
      end({ kind: 'completed' })
      return false
    },
    onError: (failure) => {
      end({ kind: 'unreadable', error: localizeBackendError(failure, installFailed) })
      return false
    },
  }
}
