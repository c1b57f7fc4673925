import type { CommandCall, Token } from '../commandCall'
import type { ProductCatalogSnapshot } from '../types'

function normalizeCatalog(reply: unknown): ProductCatalogSnapshot {
  const record = (reply ?? {}) as Partial<ProductCatalogSnapshot>
  const list = <T,>(value: T[] | undefined | null): T[] => (Array.isArray(value) ? value : [])
  return {
    ...record,
    products: list(record.products),
    productPackages: list(record.productPackages),
    categories: list(record.categories),
    productCategoryRefs: list(record.productCategoryRefs),
    pointsRules: list(record.pointsRules),
  }
}

export function productsCommands({ deps, call, withPayload }: CommandCall) {
  return {
    listProducts: async () => normalizeCatalog(await call('list_products')),
    syncProductsFromCloud: async (locale: string = deps.currentLocale()) =>
      normalizeCatalog(await withPayload('sync_products_from_cloud', { locale })),
    fetchProductOption: (accessToken: Token, optionKey: string, locale: string = deps.currentLocale()) =>
      withPayload<{ options?: unknown[] } | null>('fetch_product_option', { accessToken, optionKey, locale }),
  }
}
