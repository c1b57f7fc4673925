export { WorkflowAutomationPage, type WorkflowAutomationPageProps } from './WorkflowAutomationPage'
export {
  CreateWorkflowAutomationDialog,
  type AutomationSession,
  type CreateWorkflowAutomationDialogProps,
} from './CreateWorkflowAutomationDialog'
export { estimateWorkflowAutomationPoints } from './estimate'
