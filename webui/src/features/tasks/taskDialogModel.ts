// Pure rules of the task dialog: whether the form still belongs to the
// product, the product's package and the cloud points line.
import type { FormValues } from '../../shared/forms/taskFormState'
import type { JsonObject, ProductDefinition, ProductPointsRuleRow } from '../../shared/ipc/types'
import { pointsPerTask, taskUnitCount } from '../../shared/points/pointsRules'

export interface RuntimeStatusView {
  state?: string | null
  message?: string | null
}

export interface CloudPointsSummary {
  perTask: number
  taskCount: number
  total: number
  balance: number
}

export function formMatchesProduct(values: FormValues, product: ProductDefinition): boolean {
  const keys = Object.keys(values)
  const fieldKeys = new Set(product.form.fields.map((field) => field.key))
  return keys.length === fieldKeys.size && keys.every((key) => fieldKeys.has(key))
}

export function packageOfProduct(product: ProductDefinition | null, packages: readonly JsonObject[]): JsonObject | null {
  if (!product) return null
  const ref = product.productPackageRef
  return packages.find((entry) => `${String(entry.id)}@${String(entry.version)}` === ref) ?? null
}

export function cloudPointsSummary(
  product: ProductDefinition | null,
  formValues: FormValues,
  rules: readonly ProductPointsRuleRow[],
  balance: number | null | undefined,
): CloudPointsSummary | null {
  if (!product || product.executionMode !== 'cloud') return null
  const modelKey = typeof formValues.model_key === 'string' ? formValues.model_key : ''
  const perTask = pointsPerTask(rules, product.productType, modelKey, formValues)
  const taskCount = taskUnitCount(product, formValues)
  return { perTask, taskCount, total: perTask * taskCount, balance: balance ?? 0 }
}

export const failureText = (error: unknown): string =>
  error instanceof Error ? error.message : typeof error === 'string' ? error : ''
