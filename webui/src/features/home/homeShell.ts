import type { FormValues } from '../../shared/forms/taskFormState'
import type { JsonObject, ProductDefinition, ProductPointsRuleRow } from '../../shared/ipc/types'
import { pointsPerTask, taskUnitCount } from '../../shared/points/pointsRules'
import { listedProducts, productCategoryName, type CategoryRef } from './navigation'

export const namedProductTypes = {
  modelGenerate: 'cloud.model_generate',
  sceneGenerate: 'cloud.scene_generate',
  imageSameStyle: 'cloud.image_same_style',
  videoSameStyle: 'cloud.video_same_style',
  productSetImage: 'cloud.product_set_image',
  productDetailImage: 'cloud.product_detail_image',
  sellingPointConversionImage: 'cloud.selling_point_conversion_image',
  amazonAPlusImage: 'cloud.amazon_a_plus_image',
  productImageVideo: 'cloud.product_image_video',
  spokenCommerceVideo: 'cloud.spoken_commerce_video',
} as const

export type NamedProducts = { [K in keyof typeof namedProductTypes]: ProductDefinition | null }

// The first product of each named type, listed or not.
export function namedProducts(products: readonly ProductDefinition[]): NamedProducts {
  const entries = Object.entries(namedProductTypes).map(([name, type]) => [
    name,
    products.find((product) => product.productType === type) ?? null,
  ])
  return Object.fromEntries(entries) as NamedProducts
}

const trimmed = (value: unknown) => (typeof value === 'string' ? value.trim() : '')

// Products of one tool category: by reference id when the catalogue has
// references, else by category name.
export function productsOfCategory(
  products: readonly ProductDefinition[],
  refs: CategoryRef[],
  categoryId: string | null,
  uncategorized: string,
): ProductDefinition[] {
  if (categoryId === null) return []
  return listedProducts([...products]).filter((product) =>
    refs.length > 0
      ? trimmed(product.productCategoryId) === categoryId
      : productCategoryName(product, refs, uncategorized) === categoryId,
  )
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

export interface CloudPointsSummary {
  perTask: number
  taskCount: number
  total: number
  balance: number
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

export interface ReturnLocation {
  pathname: string
  search: string
  hash: string
}

export interface WorkspaceReturnTo extends ReturnLocation {
  state: { activeView: string; activeToolCategoryId?: string }
}

// Where the product workspace sends the user back to: the same view, and the
// same tool category when it was opened from the tools view.
export function workspaceReturnTo(
  location: ReturnLocation,
  activeView: string,
  activeToolCategoryId: string | null,
): WorkspaceReturnTo {
  const state: WorkspaceReturnTo['state'] = { activeView }
  if (activeView === 'tools' && activeToolCategoryId) state.activeToolCategoryId = activeToolCategoryId
  return { pathname: location.pathname, search: location.search, hash: location.hash, state }
}

export const failureText = (error: unknown): string =>
  error instanceof Error ? error.message : typeof error === 'string' ? error : ''
