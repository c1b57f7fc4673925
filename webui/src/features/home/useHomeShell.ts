import { useCallback, useEffect, useMemo, useRef, useState } from 'react'
import { useTranslation } from 'react-i18next'
import { useLocation, useNavigate } from 'react-router-dom'
import { ipc } from '../../shared/ipc'
import type { Task } from '../../shared/ipc/types'
import { isGroupRoot } from '../../shared/tasks/taskRecords'
import { cloudAuth } from '../auth/cloudAuth'
import { profileFields, type AuthSession } from '../auth/session'
import { newestFirst, type RuntimeStatus } from '../dashboard/dashboardData'
import { useDashboardData, type DashboardData } from '../dashboard/useDashboardData'
import { useWorkflowAutomationBadge } from '../dashboard/useWorkflowAutomationBadge'
import { failureText } from '../tasks/taskDialogModel'
import { useTaskDialog } from '../tasks/useTaskDialog'
import { homePath, productWorkspacePath, viewFromLocation, workspaceReturnTo } from '../../shared/navigation/workspaceRoute'
import { namedProducts, productsOfCategory, type NamedProducts } from './homeShell'
import { listedProducts, toolCategories, type CategoryRef, type ToolCategory } from './navigation'
import { topBarSummary, type TopBarSummary } from './taskCenter'

export interface HomeShellOptions {
  session: AuthSession
  accessToken: string
  onPatchSession: (patch: Partial<AuthSession>) => void
}

const viewsThatSyncCatalog = ['start', 'automation', 'tools']

// The home shell's state: navigation, catalogue-derived choices, the task
// dialog it opens, and everything the hosted pages are handed.
export function useHomeShell({ session, accessToken, onPatchSession }: HomeShellOptions) {
  const { t } = useTranslation()
  const location = useLocation()
  const navigate = useNavigate()
  const fromLocation = viewFromLocation(location.state as Record<string, unknown> | null)
  const [activeView, setActiveView] = useState<string>(fromLocation.view)
  const [activeToolCategoryId, setActiveToolCategoryId] = useState<string | null>(fromLocation.categoryId)
  const [selectedTaskId, setSelectedTaskId] = useState<string | null>(null)
  const [expandedGroupId, setExpandedGroupId] = useState<string | null>(null)
  const [fetchedSelectedTask, setFetchedSelectedTask] = useState<Task | null>(null)
  const [isRetryingRuntime, setIsRetryingRuntime] = useState(false)

  const dashboard: DashboardData = useDashboardData({ accessToken, onPatchSession })
  const automationCount = useWorkflowAutomationBadge(accessToken.trim() !== '')
  const { products, productCategoryRefs, productPackages, pointsRules, setError, runtimeStatus } = dashboard

  // Returning from the product workspace restores the view from the location.
  useEffect(() => {
    const next = viewFromLocation(location.state as Record<string, unknown> | null)
    setActiveView((current) => (current === next.view ? current : next.view))
    setActiveToolCategoryId((current) => (current === next.categoryId ? current : next.categoryId))
  }, [location])

  const { maybeRefreshProductsIfStale } = dashboard
  useEffect(() => {
    if (viewsThatSyncCatalog.includes(activeView)) maybeRefreshProductsIfStale()
  }, [activeView, maybeRefreshProductsIfStale])

  const uncategorized = t('toolsPage.uncategorized')
  const refs = productCategoryRefs as CategoryRef[]
  const categories: ToolCategory[] = useMemo(
    () => toolCategories(products, refs, uncategorized),
    [products, refs, uncategorized],
  )
  const listed = useMemo(() => listedProducts(products), [products])
  const categoryProducts = useMemo(
    () => productsOfCategory(products, refs, activeToolCategoryId, uncategorized),
    [products, refs, activeToolCategoryId, uncategorized],
  )

  useEffect(() => {
    if (categories.length === 0) return
    if (activeToolCategoryId === null || !categories.some((category) => category.id === activeToolCategoryId)) {
      setActiveToolCategoryId(categories[0].id)
    }
  }, [categories, activeToolCategoryId])

  const named: NamedProducts = useMemo(() => namedProducts(products), [products])
  const activeCategory = categories.find((category) => category.id === activeToolCategoryId) ?? null

  const latestSession = useRef({ accessToken, onPatchSession })
  latestSession.current = { accessToken, onPatchSession }

  const refreshSession = useCallback(async () => {
    const token = latestSession.current.accessToken.trim()
    if (!token) return
    try {
      const profile = await cloudAuth.fetchProfile(token)
      latestSession.current.onPatchSession(profileFields(profile))
    } catch {
      // The next refresh tries again.
    }
  }, [])

  useEffect(() => {
    if (accessToken.trim()) void refreshSession()
  }, [accessToken, refreshSession])

  // The records view's selected task: from the recent list, else fetched;
  // an answer for an earlier selection is dropped.
  const recentSelected = selectedTaskId ? (dashboard.homeTasks.find((task) => task.id === selectedTaskId) ?? null) : null
  useEffect(() => {
    if (!selectedTaskId || recentSelected) {
      setFetchedSelectedTask(null)
      return
    }
    let current = true
    ipc
      .getTask(selectedTaskId)
      .then((task) => {
        if (current) setFetchedSelectedTask(task ?? null)
      })
      .catch(() => {
        if (current) setFetchedSelectedTask(null)
      })
    return () => {
      current = false
    }
    // eslint-disable-next-line react-hooks/exhaustive-deps -- a task from the recent list needs no fetch; only whether there is one matters
  }, [selectedTaskId, recentSelected !== null])
  const selectedTask = recentSelected ?? (fetchedSelectedTask?.id === selectedTaskId ? fetchedSelectedTask : null)

  // An address the frame does not know shows not found; choosing a view there
  // goes back to the home address with that view.
  const knownAddress = location.pathname === homePath
  const showView = useCallback(
    (view: string, categoryId?: string) => {
      if (knownAddress) {
        if (categoryId !== undefined) setActiveToolCategoryId(categoryId)
        setActiveView(view)
        return
      }
      const state = categoryId === undefined ? { activeView: view } : { activeView: view, activeToolCategoryId: categoryId }
      navigate(homePath, { state })
    },
    [knownAddress, navigate],
  )

  const changeView = useCallback((view: string) => showView(view), [showView])

  const selectToolCategory = useCallback((id: string) => showView('tools', id), [showView])

  const openTaskRecords = useCallback(() => showView('records'), [showView])

  const selectTaskRecord = useCallback(
    (task: Task) => {
      setSelectedTaskId(task.id)
      setExpandedGroupId(isGroupRoot(task) ? task.id : null)
      showView('records')
    },
    [showView],
  )

  const selectTask = useCallback((taskId: string | null) => setSelectedTaskId(taskId), [])
  const clearExpandedGroup = useCallback(() => setExpandedGroupId(null), [])

  const openProductWorkspace = useCallback(
    (productId: string) => {
      navigate(productWorkspacePath(productId), {
        state: { returnTo: workspaceReturnTo(location, activeView, activeToolCategoryId) },
      })
    },
    [navigate, location, activeView, activeToolCategoryId],
  )

  const { setRuntimeStatus, refreshDashboard } = dashboard
  const taskDialog = useTaskDialog({
    products,
    selectableProducts: categoryProducts.length > 0 ? categoryProducts : listed,
    productPackages,
    pointsRules,
    runtimeStatus,
    accessToken,
    pointsBalance: session.pointsBalance,
    refreshDashboard,
    refreshSession,
    onTaskCreated: selectTask,
  })

  const { reloadPreparation } = taskDialog
  const retryRuntime = useCallback(async () => {
    setIsRetryingRuntime(true)
    setError(null)
    try {
      setRuntimeStatus((await ipc.retryRuntimeStart()) as RuntimeStatus)
      await refreshDashboard()
      await reloadPreparation()
    } catch (failure) {
      setError(failureText(failure) || t('task.dialog.runtimeRetryFailed'))
    } finally {
      setIsRetryingRuntime(false)
    }
  }, [setError, setRuntimeStatus, refreshDashboard, reloadPreparation, t])

  const changeRuntimeStatus = useCallback((status: RuntimeStatus) => setRuntimeStatus(status), [setRuntimeStatus])

  // A same-style task created from the asset library or the inspiration page.
  const onSameStyleTaskCreated = useCallback(
    (taskId: string) => {
      setSelectedTaskId(taskId)
      void refreshDashboard()
      void refreshSession()
    },
    [refreshDashboard, refreshSession],
  )

  const { refreshHomeTasksHeader } = dashboard
  const onAutomationCycle = useCallback(() => {
    void refreshSession()
    void refreshHomeTasksHeader()
  }, [refreshSession, refreshHomeTasksHeader])

  const recentTaskMenuItems = useMemo(() => newestFirst(dashboard.homeTasks), [dashboard.homeTasks])
  const summary: TopBarSummary = useMemo(() => topBarSummary(dashboard.taskSummary), [dashboard.taskSummary])

  return {
    session,
    accessToken,
    dashboard,
    // Navigation.
    knownAddress,
    activeView,
    activeToolCategoryId,
    activeCategory,
    toolCategories: categories,
    categoryProducts,
    toolsPageTitle: activeCategory?.name || t('nav.tools'),
    changeView,
    selectToolCategory,
    openTaskRecords,
    openProductWorkspace,
    workflowAutomationQueuedRunningCount: automationCount,
    // Catalogue-derived choices.
    listedProducts: listed,
    namedProducts: named,
    automationProducts: [
      named.productSetImage,
      named.productDetailImage,
      named.sellingPointConversionImage,
      named.amazonAPlusImage,
      named.productImageVideo,
      named.spokenCommerceVideo,
    ],
    // Task dialog.
    taskDialog,
    openTaskDialog: taskDialog.open,
    // Records.
    selectedTaskId,
    selectedTask,
    selectTask,
    expandedGroupId,
    clearExpandedGroup,
    selectTaskRecord,
    // Runtime, session and top bar.
    isRetryingRuntime,
    retryRuntime,
    changeRuntimeStatus,
    refreshSession,
    onSameStyleTaskCreated,
    onAutomationCycle,
    recentTaskMenuItems,
    summary,
  }
}

export type HomeShell = ReturnType<typeof useHomeShell>
