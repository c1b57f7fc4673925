import type { ProductDefinition } from '../../shared/ipc/types'

export type ViewKey =
  | 'start'
  | 'automation'
  | 'product_library'
  | 'model_library'
  | 'scene_library'
  | 'asset_library'
  | 'ideas'
  | 'customer_service'
  | 'tools'
  | 'records'

export type NavIcon = 'house' | 'branch' | 'book' | 'people' | 'images' | 'clapperboard' | 'bulb' | 'headphones'

export interface NavItem {
  key: ViewKey
  labelKey: string
  icon: NavIcon
  externalPath?: string
}

export const homeItem: NavItem = { key: 'start', labelKey: 'nav.start', icon: 'house' }
export const primaryItems: NavItem[] = [{ key: 'automation', labelKey: 'nav.automation', icon: 'branch' }]
export const assetItems: NavItem[] = [
  { key: 'product_library', labelKey: 'nav.productLibrary', icon: 'book' },
  { key: 'model_library', labelKey: 'nav.modelLibrary', icon: 'people' },
  { key: 'scene_library', labelKey: 'nav.sceneLibrary', icon: 'images' },
  { key: 'asset_library', labelKey: 'nav.assetLibrary', icon: 'clapperboard' },
]
export const moreItems: NavItem[] = [
  { key: 'ideas', labelKey: 'nav.inspiration', icon: 'bulb' },
  { key: 'customer_service', labelKey: 'nav.customerService', icon: 'headphones', externalPath: '/contact' },
]

export interface ToolCategory {
  id: string
  name: string
}

export interface CategoryRef {
  id?: unknown
  name?: unknown
}

const trimmed = (value: unknown) => (typeof value === 'string' ? value.trim() : '')

export const listedProducts = (products: ProductDefinition[]) => products.filter((product) => product.listShow !== false)

export function productCategoryName(product: ProductDefinition, refs: CategoryRef[], uncategorized: string): string {
  if (refs.length > 0) {
    const id = trimmed(product.productCategoryId)
    const ref = refs.find((candidate) => trimmed(candidate.id) === id)
    const name = trimmed(ref?.name)
    if (name) return name
  } else {
    const name = trimmed(product.productCategory)
    if (name) return name
  }
  return uncategorized
}

// Category references win; otherwise each listed product's category name, in
// the order of first appearance, serves as both id and name.
export function toolCategories(products: ProductDefinition[], refs: CategoryRef[], uncategorized: string): ToolCategory[] {
  if (refs.length > 0) return refs.map((ref) => ({ id: String(ref.id ?? ''), name: trimmed(ref.name) }))
  const names: string[] = []
  for (const product of listedProducts(products)) {
    const name = productCategoryName(product, refs, uncategorized)
    if (!names.includes(name)) names.push(name)
  }
  return names.map((name) => ({ id: name, name }))
}

export const badgeText = (count: number) => (count > 99 ? '99+' : String(count))
