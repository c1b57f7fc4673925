// The page's feature dialogs, every entry of the registry with what its
// owner holds; all are closed once any of them has created tasks.
import { Fragment } from 'react'
import type { CanvasFrame, TasksCreated } from '../../../shared/tasks/tasksCreated'
import type { AuthSession } from '../../auth/session'
import type { WorkspaceCatalog } from '../tools/useWorkspaceCatalog'
import type { WorkspaceProduct } from '../workspaceProduct'
import type { DialogOwners } from './dialogOwners'
import { dialogRegistry, type DialogHostContext } from './registry'

export interface DialogHostProps {
  owners: DialogOwners
  catalog: WorkspaceCatalog
  product: WorkspaceProduct
  session: AuthSession
  // The page's handling of created tasks; the dialogs are closed after it.
  onTasksCreated: (created: TasksCreated) => void
  getPlaceholderFrame: () => CanvasFrame | null | undefined
  flows: DialogHostContext['flows']
}

export function DialogHost({ owners, catalog, product, session, onTasksCreated, getPlaceholderFrame, flows }: DialogHostProps) {
  const shared = {
    product,
    session,
    pointsRules: catalog.pointsRules,
    onTasksCreated: (created: TasksCreated) => {
      onTasksCreated(created)
      owners.closeAll()
    },
    getPlaceholderFrame,
    definitionOf: catalog.definitionOf,
    flows,
  }
  return (
    <>
      {dialogRegistry.map((entry) => (
        <Fragment key={entry.id}>{entry.render({ ...shared, owned: owners.ownedProps(entry.id), videoPath: owners.videoPathOf(entry.id) })}</Fragment>
      ))}
    </>
  )
}
