import { useCallback, useEffect, useMemo, useRef, useState } from 'react'
import { useTranslation } from 'react-i18next'
import { useLocation, useNavigate } from 'react-router-dom'
import { initialFormValues, updateDependentSelects, type FormValues } from '../../shared/forms/taskFormState'
import { ipc } from '../../shared/ipc'
import type { Task } from '../../shared/ipc/types'
import { isGroupRoot } from '../../shared/tasks/taskRecords'
import { cloudAuth } from '../auth/cloudAuth'
import { profileFields, type AuthSession } from '../auth/session'
import { newestFirst, type RuntimeStatus } from '../dashboard/dashboardData'
import { useDashboardData, type DashboardData } from '../dashboard/useDashboardData'
import { useWorkflowAutomationBadge } from '../dashboard/useWorkflowAutomationBadge'
import {
  cloudPointsSummary,
  failureText,
  formMatchesProduct,
  namedProducts,
  packageOfProduct,
  productsOfCategory,
  workspaceReturnTo,
  type CloudPointsSummary,
  type NamedProducts,
} from './homeShell'
import {
  listedProducts,
  productWorkspacePath,
  toolCategories,
  viewFromLocation,
  type CategoryRef,
  type ToolCategory,
} from './navigation'
import { topBarSummary, type TopBarSummary } from './taskCenter'

export interface HomeShellOptions {
  session: AuthSession
  accessToken: string
  onPatchSession: (patch: Partial<AuthSession>) => void
}

// Hooks of the task dialog's preparation, connected once they exist.
export interface PreparationLink {
  resetPreparationState?: () => void
  loadPreparationState?: (productType: string) => void | Promise<unknown>
}

const imageFilter = { name: 'Images', extensions: ['png', 'jpg', 'jpeg', 'webp', 'bmp'] }
const viewsThatSyncCatalog = ['start', 'automation', 'tools']

const singlePath = (answer: string | string[] | null) => (typeof answer === 'string' && answer ? answer : null)

// The home shell's state: navigation, catalogue-derived choices, the task
// dialog's form and actions, and everything the hosted pages are handed.
export function useHomeShell({ session, accessToken, onPatchSession }: HomeShellOptions) {
  const { t } = useTranslation()
  const location = useLocation()
  const navigate = useNavigate()
  const fromLocation = viewFromLocation(location.state as Record<string, unknown> | null)
  const [activeView, setActiveView] = useState<string>(fromLocation.view)
  const [activeToolCategoryId, setActiveToolCategoryId] = useState<string | null>(fromLocation.categoryId)
  const [selectedProductType, setSelectedProductType] = useState<string | null>(null)
  const [formValues, setFormValues] = useState<FormValues>({})
  const [selectedTaskId, setSelectedTaskId] = useState<string | null>(null)
  const [expandedGroupId, setExpandedGroupId] = useState<string | null>(null)
  const [fetchedSelectedTask, setFetchedSelectedTask] = useState<Task | null>(null)
  const [isRetryingRuntime, setIsRetryingRuntime] = useState(false)
  const [isCancellingPreparation, setIsCancellingPreparation] = useState(false)
  const [isTaskDialogOpen, setIsTaskDialogOpen] = useState(false)
  const preparationLink = useRef<PreparationLink>({})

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

  useEffect(() => {
    if (listed.length > 0 && !listed.some((product) => product.productType === selectedProductType)) {
      setSelectedProductType(listed[0].productType)
    }
  }, [listed, selectedProductType])

  useEffect(() => {
    if (categoryProducts.length > 0 && !categoryProducts.some((product) => product.productType === selectedProductType)) {
      setSelectedProductType(categoryProducts[0].productType)
    }
  }, [categoryProducts, selectedProductType])

  const selectedProduct = useMemo(
    () => products.find((product) => product.productType === selectedProductType) ?? listed[0] ?? null,
    [products, listed, selectedProductType],
  )

  useEffect(() => {
    if (selectedProduct && !formMatchesProduct(formValues, selectedProduct)) {
      setFormValues(initialFormValues(selectedProduct))
    }
  }, [selectedProduct, formValues])

  const selectedPackage = useMemo(() => packageOfProduct(selectedProduct, productPackages), [selectedProduct, productPackages])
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
  }, [selectedTaskId, recentSelected !== null])
  const selectedTask = recentSelected ?? (fetchedSelectedTask?.id === selectedTaskId ? fetchedSelectedTask : null)

  const changeView = useCallback((view: string) => setActiveView(view), [])

  const selectToolCategory = useCallback((id: string) => {
    setActiveToolCategoryId(id)
    setActiveView('tools')
  }, [])

  const openTaskRecords = useCallback(() => setActiveView('records'), [])

  const selectTaskRecord = useCallback((task: Task) => {
    setSelectedTaskId(task.id)
    setExpandedGroupId(isGroupRoot(task) ? task.id : null)
    setActiveView('records')
  }, [])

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

  const openTaskDialog = useCallback(
    (productType: string) => {
      setSelectedProductType(productType)
      preparationLink.current.resetPreparationState?.()
      setIsTaskDialogOpen(true)
      setError(null)
    },
    [setError],
  )

  const closeTaskDialog = useCallback(() => setIsTaskDialogOpen(false), [])

  const changeField = useCallback(
    (key: string, value: unknown) => {
      setFormValues((values) => (selectedProduct ? updateDependentSelects(selectedProduct.form.fields, values, key, value) : values))
    },
    [selectedProduct],
  )

  const pickFile = useCallback(
    async (fieldKey: string) => {
      try {
        const path = singlePath(await ipc.openFileDialog({ multiple: false, directory: false, filters: [imageFilter] }))
        if (path) setFormValues((values) => ({ ...values, [fieldKey]: path }))
      } catch (failure) {
        const message = failureText(failure)
        setError(message ? t('task.dialog.pickFileFailed', { error: message }) : t('task.dialog.pickFileFailedGeneric'))
      }
    },
    [setError, t],
  )

  const pickDirectory = useCallback(
    async (fieldKey: string) => {
      try {
        const path = singlePath(await ipc.openFileDialog({ multiple: false, directory: true }))
        if (path) setFormValues((values) => ({ ...values, [fieldKey]: path }))
      } catch (failure) {
        const message = failureText(failure)
        setError(
          message ? t('task.dialog.pickDirectoryFailed', { error: message }) : t('task.dialog.pickDirectoryFailedGeneric'),
        )
      }
    },
    [setError, t],
  )

  const cancelPreparation = useCallback(async () => {
    if (!selectedProduct) return
    setIsCancellingPreparation(true)
    try {
      await ipc.cancelPrepareProduct(selectedProduct.productType)
    } catch (failure) {
      setError(failureText(failure) || t('task.dialog.cancelPrepFailed'))
    } finally {
      setIsCancellingPreparation(false)
    }
  }, [selectedProduct, setError, t])

  const { setRuntimeStatus, refreshDashboard } = dashboard
  const retryRuntime = useCallback(async () => {
    setIsRetryingRuntime(true)
    setError(null)
    try {
      setRuntimeStatus((await ipc.retryRuntimeStart()) as RuntimeStatus)
      await refreshDashboard()
      if (isTaskDialogOpen && selectedProduct) await preparationLink.current.loadPreparationState?.(selectedProduct.productType)
    } catch (failure) {
      setError(failureText(failure) || t('task.dialog.runtimeRetryFailed'))
    } finally {
      setIsRetryingRuntime(false)
    }
  }, [setError, setRuntimeStatus, refreshDashboard, isTaskDialogOpen, selectedProduct, t])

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

  const runtimeState = runtimeStatus?.state ?? null
  const runtimeReady = runtimeState === 'ready'
  const requiresLocalRuntime = selectedProduct !== null && selectedProduct.executionMode !== 'cloud'
  const pointsSummary: CloudPointsSummary | null = useMemo(
    () => cloudPointsSummary(selectedProduct, formValues, pointsRules, session.pointsBalance),
    [selectedProduct, formValues, pointsRules, session.pointsBalance],
  )
  const recentTaskMenuItems = useMemo(() => newestFirst(dashboard.homeTasks), [dashboard.homeTasks])
  const summary: TopBarSummary = useMemo(() => topBarSummary(dashboard.taskSummary), [dashboard.taskSummary])

  return {
    session,
    accessToken,
    dashboard,
    // Navigation.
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
    selectedProductType,
    selectedProduct,
    selectedPackage,
    hasSelectedProductPackage: selectedPackage !== null,
    // Task dialog.
    formValues,
    setFormValues,
    isTaskDialogOpen,
    setIsTaskDialogOpen,
    isCancellingPreparation,
    pointsSummary,
    runtimeReady,
    runtimeState,
    runtimeMessage: typeof runtimeStatus?.message === 'string' ? runtimeStatus.message : null,
    requiresLocalRuntime,
    openTaskDialog,
    closeTaskDialog,
    changeField,
    pickFile,
    pickDirectory,
    cancelPreparation,
    linkPreparation: (link: PreparationLink) => {
      preparationLink.current = link
    },
    // Records.
    selectedTaskId,
    selectedTask,
    selectTask,
    expandedGroupId,
    clearExpandedGroup,
    selectTaskRecord,
    onTaskCreated: selectTask,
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
