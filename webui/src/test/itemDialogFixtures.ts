// Shared pieces of the feature dialog tests: a created task group numbered by
// its inputs, and the frame's properties with a signed-in session.
import { vi } from 'vitest'
import type { WorkspaceProduct } from '../features/workspace/workspaceProduct'
import type { JsonObject } from '../shared/ipc/types'

// create_task_group answered with root "g1" and children "c1", "c2", … in input order.
export const numberedGroup = (payload: JsonObject) => ({
  root: { id: 'g1' },
  children: (payload.inputs as unknown[]).map((_, i) => ({ id: `c${i + 1}` })),
})

// The properties every dialog takes, open and signed in with a balance of 20.
export function frameProps(product: WorkspaceProduct) {
  return {
    open: true,
    onOpenChange: vi.fn(),
    product,
    baseImagePathOverride: null,
    session: { accessToken: 'tok', pointsBalance: 20 },
    onTasksCreated: vi.fn(),
  }
}
