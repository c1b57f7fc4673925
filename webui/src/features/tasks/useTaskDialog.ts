import { useCallback, useEffect, useMemo, useRef, useState } from 'react'
import { useTranslation } from 'react-i18next'
import { toast } from 'sonner'
import { initialFormValues, updateDependentSelects, type FormValues } from '../../shared/forms/taskFormState'
import { describeFailure, localizePreparationMessage, type DescribedFailure } from '../../shared/i18n/backendMessages'
import { ipc } from '../../shared/ipc'
import type { JsonObject, ProductDefinition, ProductPointsRuleRow } from '../../shared/ipc/types'
import type { TaskDialogProps } from './TaskDialog'
import {
  cloudPointsSummary,
  formMatchesProduct,
  packageOfProduct,
  type RuntimeStatusView,
} from './taskDialogModel'
import { submitTask, type SubmissionState } from './taskSubmission'
import { useProductPreparation } from './useProductPreparation'

export interface TaskDialogOptions {
  products: readonly ProductDefinition[]
  // The selection keeps to these; the first stands in for a product not among them.
  selectableProducts: readonly ProductDefinition[]
  productPackages: readonly JsonObject[]
  pointsRules: readonly ProductPointsRuleRow[]
  runtimeStatus: RuntimeStatusView | null
  accessToken: string
  pointsBalance: number | null | undefined
  refreshDashboard: () => Promise<unknown>
  refreshSession: () => Promise<unknown>
  onTaskCreated: (taskId: string) => void
}

const imageFilter = { name: 'Images', extensions: ['png', 'jpg', 'jpeg', 'webp', 'bmp'] }

const singlePath = (answer: string | string[] | null) => (typeof answer === 'string' && answer ? answer : null)

// The task dialog: the product it shows, its form, the product's preparation
// and the submission of its tasks.
export function useTaskDialog(options: TaskDialogOptions) {
  const { products, selectableProducts, productPackages, pointsRules, runtimeStatus } = options
  const { t } = useTranslation()
  // Failures of the dialog's own actions show in the dialog, not behind it.
  const [error, setDialogError] = useState<DescribedFailure | null>(null)
  const setError = useCallback((message: string | null, detail?: string) => setDialogError(message ? { message, detail } : null), [])
  const showFailure = useCallback((failure: unknown, heading: string) => setDialogError(describeFailure(failure, heading)), [])
  const [isOpen, setIsOpen] = useState(false)
  const [selectedProductType, setSelectedProductType] = useState<string | null>(null)
  const [formValues, setFormValues] = useState<FormValues>({})
  const [isCancellingPreparation, setIsCancellingPreparation] = useState(false)
  const [isSubmitting, setIsSubmitting] = useState(false)

  useEffect(() => {
    if (selectableProducts.length > 0 && !selectableProducts.some((product) => product.productType === selectedProductType)) {
      setSelectedProductType(selectableProducts[0].productType)
    }
  }, [selectableProducts, selectedProductType])

  const selectedProduct = useMemo(
    () => products.find((product) => product.productType === selectedProductType) ?? selectableProducts[0] ?? null,
    [products, selectableProducts, selectedProductType],
  )

  useEffect(() => {
    if (selectedProduct && !formMatchesProduct(formValues, selectedProduct)) {
      setFormValues(initialFormValues(selectedProduct))
    }
  }, [selectedProduct, formValues])

  const preparation = useProductPreparation({
    isTaskDialogOpen: isOpen,
    onRefreshDashboard: options.refreshDashboard,
    productType: selectedProductType,
    setError,
  })
  const { resetPreparationState, loadPreparationState, startPreparation } = preparation

  const open = useCallback(
    (productType: string) => {
      setSelectedProductType(productType)
      resetPreparationState()
      setIsOpen(true)
      setError(null)
    },
    [resetPreparationState, setError],
  )

  const close = useCallback(() => setIsOpen(false), [])

  // After a runtime restart the open dialog's product is checked again.
  const reloadPreparation = useCallback(async () => {
    if (isOpen && selectedProduct) await loadPreparationState(selectedProduct.productType)
  }, [isOpen, selectedProduct, loadPreparationState])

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
        showFailure(failure, t('task.dialog.pickFileFailedGeneric'))
      }
    },
    [showFailure, t],
  )

  const pickDirectory = useCallback(
    async (fieldKey: string) => {
      try {
        const path = singlePath(await ipc.openFileDialog({ multiple: false, directory: true }))
        if (path) setFormValues((values) => ({ ...values, [fieldKey]: path }))
      } catch (failure) {
        showFailure(failure, t('task.dialog.pickDirectoryFailedGeneric'))
      }
    },
    [showFailure, t],
  )

  const cancelPreparation = useCallback(async () => {
    if (!selectedProduct) return
    setIsCancellingPreparation(true)
    try {
      await ipc.cancelPrepareProduct(selectedProduct.productType)
    } catch (failure) {
      showFailure(failure, t('task.dialog.cancelPrepFailed'))
    } finally {
      setIsCancellingPreparation(false)
    }
  }, [selectedProduct, showFailure, t])

  const pointsSummary = useMemo(
    () => cloudPointsSummary(selectedProduct, formValues, pointsRules, options.pointsBalance),
    [selectedProduct, formValues, pointsRules, options.pointsBalance],
  )

  const submission: SubmissionState = {
    product: selectedProduct,
    formValues,
    preparation: preparation.selectedProductPreparation,
    runtimeStatus,
    hasPackage: packageOfProduct(selectedProduct, productPackages) !== null,
    accessToken: options.accessToken,
    pointsRules,
    pointsBalance: options.pointsBalance ?? 0,
  }
  const latest = useRef({ submission, options })
  latest.current = { submission, options }
  const submitting = useRef(false)

  // One submission at a time.
  const submit = useCallback(async () => {
    if (submitting.current) return
    submitting.current = true
    try {
      await submitTask(latest.current.submission, {
        client: ipc,
        translate: t,
        localizePreparationMessage,
        toastError: (message) => toast.error(message),
        setError,
        setSubmitting: setIsSubmitting,
        onCreated: async (product, taskId) => {
          const current = latest.current.options
          if (taskId) current.onTaskCreated(taskId)
          await current.refreshDashboard()
          await current.refreshSession()
          // Another product opened meanwhile keeps its own form and dialog.
          if (latest.current.submission.product?.productType === product.productType) {
            setFormValues(initialFormValues(product))
            setIsOpen(false)
          }
        },
      })
    } finally {
      submitting.current = false
    }
  }, [setError, t])

  const props: TaskDialogProps = {
    cloudPointsSummary: pointsSummary,
    error,
    formValues,
    isCancelingPreparation: isCancellingPreparation,
    isOpen,
    isPreparingTask: preparation.isPreparingTask,
    isSubmitting,
    preparationProgress: preparation.preparationProgress,
    runtimeReady: runtimeStatus?.state === 'ready',
    runtimeStatus,
    selectedProductDefinition: selectedProduct,
    selectedProductPreparation: preparation.selectedProductPreparation,
    taskPreparationReady: Boolean(selectedProduct) && preparation.selectedProductPreparation?.status === 'ready',
    onCancelPreparation: () => void cancelPreparation(),
    onChangeField: changeField,
    onClose: close,
    onPickFile: (key) => void pickFile(key),
    onPickDirectory: (key) => void pickDirectory(key),
    onPrepareTask: () => void startPreparation(),
    onSubmit: () => void submit(),
  }

  return {
    isOpen,
    open,
    close,
    reloadPreparation,
    selectedProduct,
    formValues,
    changeField,
    pickFile,
    pickDirectory,
    cancelPreparation,
    isCancellingPreparation,
    pointsSummary,
    submit,
    props,
  }
}

export type TaskDialogState = ReturnType<typeof useTaskDialog>
