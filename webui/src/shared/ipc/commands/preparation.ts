import type { CommandCall } from '../commandCall'
import type { JsonObject } from '../types'

export function preparationCommands({ withPayload }: CommandCall) {
  return {
    getProductPreparationStatus: (productType: string, lightweight = false) =>
      withPayload<JsonObject>('get_product_preparation_status', { productType, lightweight }),
    prepareProduct: (productType: string) => withPayload<JsonObject>('prepare_product', { productType }),
    cancelPrepareProduct: (productType: string) => withPayload<JsonObject>('cancel_prepare_product', { productType }),
    getProductPreparationProgress: (productType: string) =>
      withPayload<JsonObject>('get_product_preparation_progress', { productType }),
    listProductPreparationHistory: (productType: string) =>
      withPayload<JsonObject[]>('list_product_preparation_history', { productType }),
  }
}
