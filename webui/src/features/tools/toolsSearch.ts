import type { ProductDefinition } from '../../shared/ipc/types'

// A product matches when its lower-cased name contains the trimmed,
// lower-cased search; an empty search keeps every product.
export function filterProductsByName<T extends Pick<ProductDefinition, 'name'>>(products: readonly T[], search: string): T[] {
  const needle = search.trim().toLowerCase()
  if (!needle) return [...products]
  return products.filter((product) => (product.name ?? '').toLowerCase().includes(needle))
}
