import { useCallback, useEffect, useRef, useState } from 'react'
import { useTranslation } from 'react-i18next'
import { usePoll } from '../../shared/hooks/usePoll'
import { ipc } from '../../shared/ipc'
import type {
  JsonObject,
  ProductCatalogSnapshot,
  ProductDefinition,
  ProductPointsRuleRow,
  Task,
} from '../../shared/ipc/types'
import { cloudAuth } from '../auth/cloudAuth'
import { profileFields, type AuthSession } from '../auth/session'
import {
  dashboardErrorText,
  dashboardPollMs,
  loadDashboard,
  shouldSilentlySyncCatalog,
  type CatalogSyncClock,
  type DashboardFigures,
  type RuntimeStatus,
  type TaskSummaryCounts,
} from './dashboardData'

export interface DashboardOptions {
  accessToken?: string | null
  onPatchSession?: ((patch: Partial<AuthSession>) => void) | null
}

export interface DashboardData {
  products: ProductDefinition[]
  productCategoryRefs: JsonObject[]
  productPackages: JsonObject[]
  pointsRules: ProductPointsRuleRow[]
  taskSummary: TaskSummaryCounts | null
  homeTasks: Task[]
  runtimeStatus: RuntimeStatus | null
  setRuntimeStatus: (status: RuntimeStatus | null) => void
  isRefreshingProducts: boolean
  error: string | null
  setError: (error: string | null) => void
  recordsRefreshKey: number
  refreshDashboard: () => Promise<void>
  refreshHomeTasksHeader: () => Promise<void>
  refreshProducts: () => Promise<void>
  maybeRefreshProductsIfStale: () => void
}

const visibilityChange = [[document, 'visibilitychange']] as const

const emptyCatalog: ProductCatalogSnapshot = {
  products: [],
  productPackages: [],
  categories: [],
  productCategoryRefs: [],
  pointsRules: [],
}

// Polls the task figures and runtime status, keeps the product catalogue and
// refreshes the signed-in user's profile so points and membership stay current.
export function useDashboardData(options: DashboardOptions): DashboardData {
  const { t, i18n } = useTranslation()
  const [catalog, setCatalog] = useState<ProductCatalogSnapshot>(emptyCatalog)
  const [taskSummary, setTaskSummary] = useState<TaskSummaryCounts | null>(null)
  const [homeTasks, setHomeTasks] = useState<Task[]>([])
  const [runtimeStatus, setRuntimeStatus] = useState<RuntimeStatus | null>(null)
  const [isRefreshingProducts, setIsRefreshingProducts] = useState(false)
  const [error, setError] = useState<string | null>(null)
  const [recordsRefreshKey, setRecordsRefreshKey] = useState(0)

  const latest = useRef(options)
  latest.current = options
  const translate = useRef(t)
  translate.current = t
  const alive = useRef(true)
  const clock = useRef<CatalogSyncClock>({ lastSuccessAt: null, lastAttemptAt: null, silentInFlight: false })

  useEffect(() => {
    alive.current = true
    return () => {
      alive.current = false
    }
  }, [])

  const fallback = (key: string) => () => translate.current(key)

  const refreshProfile = useCallback(() => {
    const token = latest.current.accessToken?.trim()
    const patch = latest.current.onPatchSession
    if (!token || !patch) return
    cloudAuth
      .fetchProfile(token)
      .then((profile) => {
        if (alive.current) patch(profileFields(profile))
      })
      .catch(() => undefined)
  }, [])

  const takeFigures = useCallback((figures: DashboardFigures) => {
    setTaskSummary(figures.summary)
    setHomeTasks(figures.recent)
    setRuntimeStatus(figures.runtimeStatus)
  }, [])

  const takeCatalog = useCallback((snapshot: ProductCatalogSnapshot) => {
    setCatalog({ ...snapshot, pointsRules: snapshot.pointsRules ?? [] })
  }, [])

  const raiseRecordsKey = useCallback(() => setRecordsRefreshKey((key) => key + 1), [])

  // First load: the catalogue as the backend holds it and the figures.
  useEffect(() => {
    let current = true
    Promise.all([ipc.listProducts(), loadDashboard(ipc)])
      .then(([snapshot, figures]) => {
        if (!current) return
        takeCatalog(snapshot)
        takeFigures(figures)
        raiseRecordsKey()
        setError(null)
        refreshProfile()
      })
      .catch((failure: unknown) => {
        if (!current) return
        setCatalog(emptyCatalog)
        setTaskSummary(null)
        setHomeTasks([])
        setRuntimeStatus(null)
        setError(dashboardErrorText(failure, fallback('toolsPage.loadPageFailed')))
      })
    return () => {
      current = false
    }
  }, [takeCatalog, takeFigures, raiseRecordsKey, refreshProfile])

  // Poll: at once, every 8 s and on becoming visible; never while hidden or
  // while the previous tick runs. A failed tick waits for the next one.
  usePoll(
    true,
    { intervalMs: dashboardPollMs, skipWhile: () => document.hidden, wakeOn: visibilityChange },
    {
      read: () => loadDashboard(ipc),
      onReply: (figures) => {
        takeFigures(figures)
        raiseRecordsKey()
        refreshProfile()
      },
    },
  )

  const refreshDashboard = useCallback(async () => {
    await ipc.syncCloudTasks().catch(() => undefined)
    try {
      const figures = await loadDashboard(ipc)
      if (!alive.current) return
      takeFigures(figures)
      raiseRecordsKey()
      setError(null)
      refreshProfile()
    } catch (failure) {
      if (alive.current) setError(dashboardErrorText(failure, fallback('toolsPage.loadPageFailed')))
    }
  }, [takeFigures, raiseRecordsKey, refreshProfile])

  const refreshHomeTasksHeader = useCallback(async () => {
    try {
      const figures = await loadDashboard(ipc)
      if (!alive.current) return
      takeFigures(figures)
      refreshProfile()
    } catch {
      // The next poll tick tries again.
    }
  }, [takeFigures, refreshProfile])

  const syncCatalog = useCallback(
    async (silent: boolean) => {
      if (silent) clock.current.silentInFlight = true
      else {
        setIsRefreshingProducts(true)
        setError(null)
      }
      try {
        const snapshot = await ipc.syncProductsFromCloud(i18n.language)
        clock.current.lastSuccessAt = Date.now()
        if (!alive.current) return
        takeCatalog(snapshot)
        if (!silent) setError(null)
      } catch (failure) {
        if (!silent && alive.current) setError(dashboardErrorText(failure, fallback('toolsPage.catalogRefreshFailed')))
      } finally {
        clock.current.lastAttemptAt = Date.now()
        if (silent) clock.current.silentInFlight = false
        else if (alive.current) setIsRefreshingProducts(false)
      }
    },
    [i18n, takeCatalog],
  )

  const refreshProducts = useCallback(() => syncCatalog(false), [syncCatalog])

  const maybeRefreshProductsIfStale = useCallback(() => {
    if (shouldSilentlySyncCatalog(clock.current, Date.now())) void syncCatalog(true)
  }, [syncCatalog])

  // The catalogue's names and forms come in the UI language.
  useEffect(() => {
    const onLanguageChanged = (language: string) => {
      ipc
        .syncProductsFromCloud(language)
        .then((snapshot) => {
          clock.current.lastSuccessAt = Date.now()
          if (alive.current) takeCatalog(snapshot)
        })
        .catch(() => undefined)
    }
    i18n.on('languageChanged', onLanguageChanged)
    return () => i18n.off('languageChanged', onLanguageChanged)
  }, [i18n, takeCatalog])

  return {
    products: catalog.products,
    productCategoryRefs: catalog.productCategoryRefs,
    productPackages: catalog.productPackages,
    pointsRules: catalog.pointsRules,
    taskSummary,
    homeTasks,
    runtimeStatus,
    setRuntimeStatus,
    isRefreshingProducts,
    error,
    setError,
    recordsRefreshKey,
    refreshDashboard,
    refreshHomeTasksHeader,
    refreshProducts,
    maybeRefreshProductsIfStale,
  }
}
