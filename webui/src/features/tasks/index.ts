export { TaskDialog, taskDialogFormId, type TaskDialogProps } from './TaskDialog'
export type { CloudPointsSummary, RuntimeStatusView } from './taskDialogModel'
export { useTaskDialog, type TaskDialogOptions, type TaskDialogState } from './useTaskDialog'
export type { PreparationProgress, PreparationStatus } from './preparationRecords'
