import { describe, expect, it, vi } from 'vitest'
import type { ProductCatalogSnapshot, ProductDefinition } from '../../../shared/ipc/types'
import { firstDefinitions, loadWorkspaceCatalog } from './useWorkspaceCatalog'

const snapshot = (products: ProductDefinition[]): ProductCatalogSnapshot => ({
  products,
  productPackages: [],
  categories: [],
  productCategoryRefs: [],
  pointsRules: [{ productType: 'a', pointsCost: 1 }],
})
const product = (productType: string, name: string): ProductDefinition => ({ productType, name, form: { fields: [] } })

describe('workspace catalog', () => {
  it('reads the backend copy and asks the cloud only when that fails', async () => {
    const held = snapshot([product('a', 'held')])
    const fetched = snapshot([product('a', 'fetched')])
    const sync = vi.fn(async () => fetched)
    expect(await loadWorkspaceCatalog(async () => held, sync)).toBe(held)
    expect(sync).not.toHaveBeenCalled()
    expect(await loadWorkspaceCatalog(async () => Promise.reject(new Error('x')), sync)).toBe(fetched)
    expect(await loadWorkspaceCatalog(async () => Promise.reject(new Error('x')), async () => Promise.reject(new Error('y')))).toBeNull()
  })

  it('keeps the first definition of each product type', () => {
    const byType = firstDefinitions([product('a', 'one'), product('b', 'two'), product('a', 'three'), product('', 'none')])
    expect([...byType.entries()].map(([type, p]) => [type, p.name])).toEqual([
      ['a', 'one'],
      ['b', 'two'],
    ])
  })
})
