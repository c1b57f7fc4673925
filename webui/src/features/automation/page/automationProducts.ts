// The six catalog products whose tasks the automation nodes create.
import type { ProductDefinition } from '../../../shared/ipc/types'
import { featureProductTypes } from '../../../shared/features/vocabulary'

export interface WorkflowAutomationProducts {
  productSetImage: ProductDefinition | null
  productDetailImage: ProductDefinition | null
  sellingPointConversionImage: ProductDefinition | null
  amazonAPlusImage: ProductDefinition | null
  productImageVideo: ProductDefinition | null
  spokenCommerceVideo: ProductDefinition | null
}

export function automationProductsFromCatalog(products: readonly ProductDefinition[]): WorkflowAutomationProducts {
  const find = (type: string) => products.find((product) => product.productType === type) ?? null
  return {
    productSetImage: find(featureProductTypes.productSetImage),
    productDetailImage: find(featureProductTypes.productDetailImage),
    sellingPointConversionImage: find(featureProductTypes.sellingPointConversionImage),
    amazonAPlusImage: find(featureProductTypes.amazonAPlusImage),
    productImageVideo: find(featureProductTypes.productImageVideo),
    spokenCommerceVideo: find(featureProductTypes.spokenCommerceVideo),
  }
}
