import { featureProductTypes } from '../../shared/features/vocabulary'
import type { ProductDefinition } from '../../shared/ipc/types'
import { listedProducts, productCategoryName, type CategoryRef } from './navigation'

// The products the shell hands to its pages by name.
const namedProductKeys = [
  'modelGenerate',
  'sceneGenerate',
  'imageSameStyle',
  'videoSameStyle',
  'productSetImage',
  'productDetailImage',
  'sellingPointConversionImage',
  'amazonAPlusImage',
  'productImageVideo',
  'spokenCommerceVideo',
] as const satisfies readonly (keyof typeof featureProductTypes)[]

export type NamedProducts = { [K in (typeof namedProductKeys)[number]]: ProductDefinition | null }

// The first product of each named type, listed or not.
export function namedProducts(products: readonly ProductDefinition[]): NamedProducts {
  const entries = namedProductKeys.map((name) => [
    name,
    products.find((product) => product.productType === featureProductTypes[name]) ?? null,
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
