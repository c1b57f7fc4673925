import { useCallback, useEffect, useRef, useState } from 'react'
import { useTranslation } from 'react-i18next'
import { usePoll } from '../../shared/hooks/usePoll'
import { localizeBackendError } from '../../shared/i18n/backendMessages'
import { ipc } from '../../shared/ipc'
import type { JsonObject } from '../../shared/ipc/types'
import {
  brokenStatus,
  queuedProgress,
  visibleProgress,
  type PreparationProgress,
  type PreparationStatus,
} from './preparationRecords'

export const preparationPollIntervalMs = 2000

export interface UseProductPreparationArgs {
  isTaskDialogOpen: boolean
  onRefreshDashboard: () => Promise<unknown> | void
  productType: string | null | undefined
  setError: (message: string) => void
}

const readStatus = (productType: string, lightweight: boolean) =>
  ipc.getProductPreparationStatus(productType, lightweight) as Promise<PreparationStatus>
const readProgress = (productType: string) =>
  ipc.getProductPreparationProgress(productType) as Promise<PreparationProgress | null>

// The preparation state of the product shown in the open task dialog. Every
// answer is checked against `epoch`, which moves whenever the dialog closes,
// the product changes or the state is reset, so late answers are dropped.
export function useProductPreparation({ isTaskDialogOpen, onRefreshDashboard, productType, setError }: UseProductPreparationArgs) {
  const { t } = useTranslation()
  const [status, setStatus] = useState<PreparationStatus | null>(null)
  const [progress, setProgress] = useState<PreparationProgress | null>(null)
  const [history, setHistory] = useState<JsonObject[]>([])
  const [preparing, setPreparing] = useState(false)
  // The poll waits until prepare_product has answered, so it never reads the
  // record of an earlier run as the end of this one.
  const [starting, setStarting] = useState(false)
  const epoch = useRef(0)
  const latest = useRef({ onRefreshDashboard, setError, t, productType })
  latest.current = { onRefreshDashboard, setError, t, productType }

  const refreshDashboard = useCallback(async () => {
    try {
      await latest.current.onRefreshDashboard()
    } catch {
      // The dashboard reports its own failures.
    }
  }, [])

  const clearState = useCallback(() => {
    setStatus(null)
    setProgress(null)
    setHistory([])
    setPreparing(false)
  }, [])

  const resetPreparationState = useCallback(() => {
    epoch.current += 1
    clearState()
  }, [clearState])

  const loadPreparationState = useCallback(async (type: string, lightweight = false) => {
    const at = epoch.current
    if (lightweight) {
      const light = await readStatus(type, true)
      if (epoch.current === at) setStatus(light)
      return
    }
    const full = await readStatus(type, false)
    const [current, runs] = await Promise.all([
      readProgress(type).catch(() => null),
      ipc.listProductPreparationHistory(type).catch(() => [] as JsonObject[]),
    ])
    if (epoch.current !== at) return
    setStatus(full)
    setProgress(visibleProgress(full, current))
    setPreparing(Boolean(current?.running))
    setHistory(Array.isArray(runs) ? runs : [])
  }, [])

  useEffect(() => {
    // Nothing of another product or of a closed dialog stays on screen.
    epoch.current += 1
    clearState()
    if (!isTaskDialogOpen || !productType) return
    const at = epoch.current
    loadPreparationState(productType, false).catch((error: unknown) => {
      if (epoch.current !== at) return
      const message = localizeBackendError(error, latest.current.t('task.preparationHooks.loadStatusFailed'))
      latest.current.setError(message)
      setStatus(brokenStatus(productType, message))
      setProgress(null)
      setHistory([])
      setPreparing(false)
    })
  }, [isTaskDialogOpen, productType, clearState, loadPreparationState])

  const startPreparation = useCallback(
    async (type?: string) => {
      const target = typeof type === 'string' && type ? type : latest.current.productType
      if (!target) {
        latest.current.setError(latest.current.t('task.preparationHooks.noProductToPrepare'))
        return
      }
      const at = epoch.current
      setPreparing(true)
      setStarting(true)
      latest.current.setError('')
      try {
        await ipc.prepareProduct(target)
        if (epoch.current !== at) return
        setProgress(queuedProgress(target, Date.now()))
        const light = await readStatus(target, true)
        if (epoch.current === at) setStatus(light)
      } catch (error) {
        latest.current.setError(localizeBackendError(error, latest.current.t('task.preparationHooks.prepareFailed')))
        if (epoch.current === at) setPreparing(false)
        await refreshDashboard()
        // A closed dialog or another product keeps its own state.
        if (epoch.current === at) await loadPreparationState(target, false).catch(() => undefined)
      } finally {
        setStarting(false)
      }
    },
    [loadPreparationState, refreshDashboard],
  )

  // Follows the product's run until it ends or a read fails.
  const polled = isTaskDialogOpen && preparing && !starting ? productType : null
  usePoll(
    polled,
    { intervalMs: preparationPollIntervalMs },
    {
      read: () => {
        const type = polled as string
        return Promise.all([readProgress(type), readStatus(type, true)])
      },
      onReply: ([current, light]) => {
        setStatus(light)
        setProgress(visibleProgress(light, current))
        if (!current || current.running) return true
        setPreparing(false)
        void refreshDashboard()
        return false
      },
      onError: () => {
        setProgress(null)
        setPreparing(false)
        return false
      },
    },
  )

  return {
    isPreparingTask: preparing,
    loadPreparationState,
    preparationHistory: history,
    preparationProgress: progress,
    resetPreparationState,
    selectedProductPreparation: status,
    startPreparation,
  }
}
