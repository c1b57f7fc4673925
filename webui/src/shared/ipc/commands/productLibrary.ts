// Library products and their tags.
import type { CommandCall } from '../commandCall'
import type { JsonObject } from '../types'

export function productLibraryCommands({ call, withPayload, done }: CommandCall) {
  return {
    createProductWithBaseImage: (name: string, sellingPoints: string, imagePath: string) =>
      withPayload<JsonObject>('create_product_with_base_image', { name, sellingPoints, imagePath }),
    listLibraryProducts: () => call<JsonObject[]>('list_library_products'),
    getLibraryProduct: (id: string) => withPayload<JsonObject | null>('get_library_product', { id }),
    deleteLibraryProduct: (id: string, removeProductDir = false) =>
      done(withPayload('delete_library_product', { id, removeProductDir: removeProductDir === true })),
    renameLibraryProduct: (id: string, name: string) => withPayload<JsonObject>('rename_library_product', { id, name }),
    updateLibraryProductSellingPoints: (id: string, sellingPoints: string) =>
      withPayload<JsonObject>('update_library_product_selling_points', { id, sellingPoints }),
    setLibraryProductBaseImage: (id: string, selectedImagePath: string) =>
      withPayload<{ product: JsonObject; snapshotJson: string | null }>('set_library_product_base_image', {
        id,
        selectedImagePath,
      }),
    listProductTags: () => call<JsonObject[]>('list_product_tags'),
    createProductTag: (name: string) => withPayload<JsonObject>('create_product_tag', { name }),
    deleteProductTag: (id: string) => done(withPayload('delete_product_tag', { id })),
    listProductTagAssignments: () => call<JsonObject[]>('list_product_tag_assignments'),
    setProductTags: (productId: string, tagIds: string[]) => done(withPayload('set_product_tags', { productId, tagIds })),
  }
}
