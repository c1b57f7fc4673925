export { InspirationPage, type InspirationPageProps } from './InspirationPage'
export { SameStyleImageDialog, SameStyleVideoDialog, type SameStyleDialogProps } from './SameStyleDialogs'
export { SameStyleImageSetDialog, type SameStyleImageSetDialogProps } from './SameStyleImageSetDialog'
export type { SameStyleWorkspaceContext } from './sameStyle'
export type { TasksCreated } from '../../shared/tasks/tasksCreated'
export {
  downloadInspirationToCache,
  inspirationCacheName,
  type InspirationEntry,
  type SameStyleReferenceItem,
} from './inspirationModel'
