// The product catalog of the workspace page: read once when the page opens
// (the backend's copy, else fetched from the cloud in the UI language), the
// first definition of each product type and the points rules.
import { useCallback, useEffect, useMemo, useState } from 'react'
import { ipc } from '../../../shared/ipc'
import type { ProductCatalogSnapshot, ProductDefinition, ProductPointsRuleRow } from '../../../shared/ipc/types'

export interface WorkspaceCatalog {
  definitionOf(productType: string): ProductDefinition | null
  pointsRules: ProductPointsRuleRow[]
  reload(): void
}

export async function loadWorkspaceCatalog(
  list: () => Promise<ProductCatalogSnapshot> = ipc.listProducts,
  sync: () => Promise<ProductCatalogSnapshot> = () => ipc.syncProductsFromCloud(),
): Promise<ProductCatalogSnapshot | null> {
  try {
    return await list()
  } catch {
    try {
      return await sync()
    } catch {
      return null
    }
  }
}

// The first product of each type.
export function firstDefinitions(products: readonly ProductDefinition[]): Map<string, ProductDefinition> {
  const byType = new Map<string, ProductDefinition>()
  for (const product of products) {
    const type = typeof product?.productType === 'string' ? product.productType : ''
    if (type && !byType.has(type)) byType.set(type, product)
  }
  return byType
}

export function useWorkspaceCatalog(): WorkspaceCatalog {
  const [catalog, setCatalog] = useState<ProductCatalogSnapshot | null>(null)
  const [generation, setGeneration] = useState(0)

  useEffect(() => {
    let current = true
    void loadWorkspaceCatalog().then((loaded) => {
      if (current) setCatalog(loaded)
    })
    return () => {
      current = false
    }
  }, [generation])

  const reload = useCallback(() => setGeneration((value) => value + 1), [])
  return useMemo(() => {
    const byType = firstDefinitions(catalog?.products ?? [])
    const definitionOf = (productType: string) => byType.get(productType) ?? null
    return { definitionOf, pointsRules: catalog?.pointsRules ?? [], reload }
  }, [catalog, reload])
}
