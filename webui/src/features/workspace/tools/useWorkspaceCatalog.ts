// The product catalog as the workspace reads it: the first definition of each
// product type and the points rules (none when loading failed).
import { useEffect, useState } from 'react'
import { ipc } from '../../../shared/ipc'
import type { ProductCatalogSnapshot, ProductDefinition, ProductPointsRuleRow } from '../../../shared/ipc/types'

export interface WorkspaceCatalog {
  definitions: ReadonlyMap<string, ProductDefinition>
  pointsRules: ProductPointsRuleRow[]
}

const emptyCatalog: WorkspaceCatalog = { definitions: new Map(), pointsRules: [] }

export function catalogOf(snapshot: ProductCatalogSnapshot): WorkspaceCatalog {
  const definitions = new Map<string, ProductDefinition>()
  for (const product of snapshot.products) {
    const type = typeof product?.productType === 'string' ? product.productType.trim() : ''
    if (type && !definitions.has(type)) definitions.set(type, product)
  }
  return { definitions, pointsRules: snapshot.pointsRules }
}

export function useWorkspaceCatalog(): WorkspaceCatalog {
  const [catalog, setCatalog] = useState<WorkspaceCatalog>(emptyCatalog)
  useEffect(() => {
    let current = true
    ipc
      .listProducts()
      .catch(() => ipc.syncProductsFromCloud())
      .then((snapshot) => current && setCatalog(catalogOf(snapshot)))
      .catch(() => undefined)
    return () => {
      current = false
    }
  }, [])
  return catalog
}
