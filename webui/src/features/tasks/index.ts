export { TaskDialog, taskDialogFormId, type CloudPointsSummary, type RuntimeStatusView, type TaskDialogProps } from './TaskDialog'
export { useProductPreparation, type UseProductPreparationArgs } from './useProductPreparation'
export { useTaskSubmit, type UseTaskSubmitArgs } from './useTaskSubmit'
export type { PreparationProgress, PreparationStatus } from './preparationRecords'
