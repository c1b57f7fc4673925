export { InspirationPage, type InspirationPageProps } from './InspirationPage'
export {
  ImageSameStyleDialog,
  SameStyleImageDialog,
  SameStyleVideoDialog,
  VideoSameStyleDialog,
  type SameStyleDialogProps,
} from './SameStyleDialogs'
export { SameStyleImageSetDialog, type SameStyleImageSetDialogProps } from './SameStyleImageSetDialog'
export type { SameStyleWorkspaceContext, TasksCreated } from './sameStyle'
export {
  downloadInspirationToCache,
  inspirationCacheName,
  type InspirationEntry,
  type SameStyleReferenceItem,
} from './inspirationModel'
