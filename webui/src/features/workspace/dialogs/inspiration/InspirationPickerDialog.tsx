// "Find inspiration" from a product's workspace: the inspiration gallery in a
// dialog, whose same-style tasks land on this product's canvas.
import { useTranslation } from 'react-i18next'
import type { ProductDefinition, ProductPointsRuleRow } from '../../../../shared/ipc/types'
import type { CanvasFrame, TasksCreated } from '../../../../shared/tasks/tasksCreated'
import { DialogFrame } from '../../../../shared/ui/DialogFrame'
import type { AuthSession } from '../../../auth/session'
import { InspirationPage } from '../../../inspiration'
import type { WorkspaceProduct } from '../../workspaceProduct'

export interface InspirationPickerDialogProps {
  open: boolean
  onOpenChange: (open: boolean) => void
  product: WorkspaceProduct
  session: AuthSession
  sameStyleDefinition: ProductDefinition | null
  videoSameStyleDefinition: ProductDefinition | null
  pointsRules: readonly ProductPointsRuleRow[]
  getPlaceholderFrame: () => CanvasFrame | null | undefined
  onTasksCreated: (created: TasksCreated) => void
}

export function InspirationPickerDialog(props: InspirationPickerDialogProps) {
  const { t } = useTranslation()
  return (
    <DialogFrame
      open={props.open}
      onOpenChange={props.onOpenChange}
      title={t('productWorkspace.header.findInspiration')}
      titleHidden
      className="workspace-inspiration-dialog"
      closeLabel={t('common.close')}
    >
      {props.open && (
        <InspirationPage
          embedded
          accessToken={(props.session.accessToken ?? '').trim()}
          session={props.session}
          sameStyleDefinition={props.sameStyleDefinition}
          videoSameStyleDefinition={props.videoSameStyleDefinition}
          pointsRules={props.pointsRules}
          workspaceContext={{
            productImagePath: props.product.baseImagePath.trim(),
            outputDir: props.product.productDirPath.trim(),
            getPlaceholderFrame: props.getPlaceholderFrame,
            onTasksCreated: props.onTasksCreated,
          }}
        />
      )}
    </DialogFrame>
  )
}
