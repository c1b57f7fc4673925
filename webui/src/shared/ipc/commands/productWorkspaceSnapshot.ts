import type { CommandCall } from '../commandCall'

export function productWorkspaceSnapshotCommands({ withPayload, done }: CommandCall) {
  return {
    saveProductWorkspaceSnapshot: (productId: string, snapshotJson: string) =>
      done(withPayload('save_product_workspace_snapshot', { productId, snapshotJson })),
    getProductWorkspaceSnapshot: (productId: string) =>
      withPayload<string | null>('get_product_workspace_snapshot', { productId }),
  }
}
