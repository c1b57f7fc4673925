// Every feature dialog of the workspace, declared once: its component and the
// properties it takes from the page, whether it opens for a canvas picture or
// also for a canvas video, the product types it needs and the menus that
// offer it. The toolbar's menus, the canvas item menu, the page's owners and
// the dialog host are all read from this list, in its order.
import { createElement, type ComponentType, type ReactElement } from 'react'
import { featureProductTypes as types } from '../../../shared/features/vocabulary'
import type { ProductDefinition, ProductPointsRuleRow } from '../../../shared/ipc/types'
import type { CanvasFrame, TasksCreated } from '../../../shared/tasks/tasksCreated'
import type { AuthSession } from '../../auth/session'
import type { WorkspaceVideoFlows } from '../flows/useWorkspaceVideoFlows'
import type { WorkspaceProduct } from '../workspaceProduct'
import { AmazonAPlusDialog } from './amazonAPlus/AmazonAPlusDialog'
import { DetailImageDialog } from './detailImage/DetailImageDialog'
import { InspirationPickerDialog } from './inspiration/InspirationPickerDialog'
import { MarketingAdDialog, MarketingContentDialog } from './marketing/MarketingDialog'
import { ModelDisplayDialog } from './modelDisplay/ModelDisplayDialog'
import { VideoPreciseReplaceDialog } from './preciseReplace/VideoPreciseReplaceDialog'
import { ProductSceneDialog } from './productScene/ProductSceneDialog'
import { ProductSetDialog } from './productSet/ProductSetDialog'
import { ProductImageVideoDialog } from './productVideo/ProductImageVideoDialog'
import { SpokenCommerceVideoDialog } from './productVideo/SpokenCommerceVideoDialog'
import { SellingPointConversionDialog } from './sellingPoint/SellingPointConversionDialog'
import { VideoProductReplaceDialog } from './subjectReplace/VideoProductReplaceDialog'
import { ViralVideoReplicaDialog } from './viralReplica/ViralVideoReplicaDialog'

export type ToolbarMenu = 'images' | 'videos' | 'marketing'
export type PictureSubmenu = 'images' | 'videos'

// A picture dialog opens for a canvas picture (or the product's own); a
// video dialog also for a canvas video.
export type OwnerKind = 'picture' | 'video'

// What a dialog is opened for; neither means the product's own picture.
export interface DialogTarget {
  picture?: string | null
  video?: string | null
}

// The page's side of one dialog, as every dialog takes it.
export interface OwnedDialogProps {
  open: boolean
  onOpenChange: (open: boolean) => void
  baseImagePathOverride: string | null
}

// What the host hands each dialog's `props`.
export interface DialogHostContext {
  owned: OwnedDialogProps
  // The canvas video a video dialog was opened for.
  videoPath: string | null
  product: WorkspaceProduct
  session: AuthSession
  pointsRules: ProductPointsRuleRow[]
  // The page's handling of created tasks, which closes the dialogs.
  onTasksCreated: (created: TasksCreated) => void
  getPlaceholderFrame: () => CanvasFrame | null | undefined
  definitionOf: (productType: string) => ProductDefinition | null
  // The two chained video flows run by the page; their dialogs hand them over.
  flows: Pick<WorkspaceVideoFlows, 'preciseBusy' | 'viralBusy' | 'runPrecisePipeline' | 'startViralFlow'>
}

// Where a dialog is offered, each with the text of its entry.
export interface DialogPlaces {
  toolbar?: { menu: ToolbarMenu; labelKey: string }
  pictureMenu?: { submenu: PictureSubmenu; labelKey: string }
  // The canvas video's menu; for video dialogs only.
  videoMenu?: { labelKey: string }
}

export interface RegisteredDialog<Id extends string = string> extends DialogPlaces {
  id: Id
  owner: OwnerKind
  // The definitions it needs; opening it without one of them reloads the catalog.
  productTypes: readonly string[]
  // The component with the properties it takes from the host.
  render(host: DialogHostContext): ReactElement
}

function dialog<const Id extends string, P extends object>(
  entry: DialogPlaces & {
    id: Id
    owner: OwnerKind
    productTypes: readonly string[]
    component: ComponentType<P>
    props: (host: DialogHostContext) => P
  },
): RegisteredDialog<Id> {
  const { component, props, ...declared } = entry
  return { ...declared, render: (host) => createElement(component, props(host)) }
}

// The properties the picture-based dialogs share.
const common = (h: DialogHostContext) => ({
  ...h.owned,
  product: h.product,
  session: h.session,
  pointsRules: h.pointsRules,
  onTasksCreated: h.onTasksCreated,
})

const toolbarKey = (key: string) => `productWorkspace.toolbar.${key}`
const menuKey = (key: string) => `productWorkspace.canvas.menu.${key}`

export const dialogRegistry = [
  dialog({
    id: 'productSet',
    component: ProductSetDialog,
    owner: 'picture',
    productTypes: [types.productSetImage],
    toolbar: { menu: 'images', labelKey: toolbarKey('mainProductImage') },
    pictureMenu: { submenu: 'images', labelKey: menuKey('generateMainImage') },
    props: (h) => ({ ...common(h), productSetDefinition: h.definitionOf(types.productSetImage) }),
  }),
  dialog({
    id: 'sellingPoint',
    component: SellingPointConversionDialog,
    owner: 'picture',
    productTypes: [types.sellingPointConversionImage],
    toolbar: { menu: 'images', labelKey: menuKey('sellingPointImage') },
    pictureMenu: { submenu: 'images', labelKey: menuKey('sellingPointImage') },
    props: (h) => ({ ...common(h), sellingPointConversionDefinition: h.definitionOf(types.sellingPointConversionImage) }),
  }),
  dialog({
    id: 'detailImage',
    component: DetailImageDialog,
    owner: 'picture',
    productTypes: [types.productDetailImage],
    toolbar: { menu: 'images', labelKey: toolbarKey('detailImage') },
    pictureMenu: { submenu: 'images', labelKey: menuKey('generateDetailImage') },
    props: (h) => ({ ...common(h), productDetailImageDefinition: h.definitionOf(types.productDetailImage) }),
  }),
  dialog({
    id: 'amazonAPlus',
    component: AmazonAPlusDialog,
    owner: 'picture',
    productTypes: [types.amazonAPlusImage],
    toolbar: { menu: 'images', labelKey: 'productWorkspace.features.amazonAPlus' },
    pictureMenu: { submenu: 'images', labelKey: menuKey('generateAmazonAPlus') },
    props: (h) => ({ ...common(h), amazonAPlusDefinition: h.definitionOf(types.amazonAPlusImage) }),
  }),
  dialog({
    id: 'modelDisplay',
    component: ModelDisplayDialog,
    owner: 'picture',
    productTypes: [types.ecomModelDisplayImage],
    toolbar: { menu: 'images', labelKey: menuKey('modelDisplayImage') },
    pictureMenu: { submenu: 'images', labelKey: menuKey('modelDisplayImage') },
    props: (h) => ({ ...common(h), productModelDisplayDefinition: h.definitionOf(types.ecomModelDisplayImage) }),
  }),
  dialog({
    id: 'productScene',
    component: ProductSceneDialog,
    owner: 'picture',
    productTypes: [types.productSceneImage],
    toolbar: { menu: 'images', labelKey: menuKey('sceneImage') },
    pictureMenu: { submenu: 'images', labelKey: menuKey('sceneImage') },
    props: (h) => ({ ...common(h), productSceneDefinition: h.definitionOf(types.productSceneImage) }),
  }),
  dialog({
    id: 'mainVideo',
    component: ProductImageVideoDialog,
    owner: 'picture',
    productTypes: [types.productImageVideo],
    toolbar: { menu: 'videos', labelKey: toolbarKey('mainImageVideo') },
    pictureMenu: { submenu: 'videos', labelKey: menuKey('generateMainVideo') },
    props: (h) => ({
      ...common(h),
      productImageVideoDefinition: h.definitionOf(types.productImageVideo),
      getPlaceholderFrame: h.getPlaceholderFrame,
    }),
  }),
  dialog({
    id: 'spokenVideo',
    component: SpokenCommerceVideoDialog,
    owner: 'picture',
    productTypes: [types.spokenCommerceVideo],
    toolbar: { menu: 'videos', labelKey: menuKey('spokenCommerceVideo') },
    pictureMenu: { submenu: 'videos', labelKey: menuKey('spokenCommerceVideo') },
    props: (h) => ({ ...common(h), productDefinition: h.definitionOf(types.spokenCommerceVideo), getPlaceholderFrame: h.getPlaceholderFrame }),
  }),
  dialog({
    id: 'viralReplica',
    component: ViralVideoReplicaDialog,
    owner: 'video',
    productTypes: [types.videoScriptStoryboard, types.storyboardToVideo],
    toolbar: { menu: 'videos', labelKey: menuKey('viralVideoReplica') },
    pictureMenu: { submenu: 'videos', labelKey: menuKey('viralVideoReplica') },
    videoMenu: { labelKey: menuKey('viralVideoReplica') },
    props: (h) => ({
      ...h.owned,
      product: h.product,
      session: h.session,
      pointsRules: h.pointsRules,
      videoScriptStoryboardDefinition: h.definitionOf(types.videoScriptStoryboard),
      storyboardToVideoDefinition: h.definitionOf(types.storyboardToVideo),
      initialReferenceVideoPath: h.videoPath,
      flowBusy: h.flows.viralBusy,
      onStartFlow: h.flows.startViralFlow,
    }),
  }),
  dialog({
    id: 'subjectReplace',
    component: VideoProductReplaceDialog,
    owner: 'video',
    productTypes: [types.videoProductReplace],
    toolbar: { menu: 'videos', labelKey: menuKey('videoSubjectReplace') },
    pictureMenu: { submenu: 'videos', labelKey: menuKey('videoSubjectReplace') },
    videoMenu: { labelKey: menuKey('videoSubjectReplace') },
    props: (h) => ({
      ...common(h),
      productDefinition: h.definitionOf(types.videoProductReplace),
      initialVideoPath: h.videoPath,
      getPlaceholderFrame: h.getPlaceholderFrame,
    }),
  }),
  dialog({
    id: 'preciseReplace',
    component: VideoPreciseReplaceDialog,
    owner: 'video',
    productTypes: [types.videoProductReplacePreAnalysis, types.videoProductReplacePreciseAnalysis],
    toolbar: { menu: 'videos', labelKey: menuKey('preciseVideoReplace') },
    pictureMenu: { submenu: 'videos', labelKey: menuKey('preciseVideoReplace') },
    videoMenu: { labelKey: menuKey('preciseVideoReplace') },
    props: (h) => ({
      ...h.owned,
      product: h.product,
      session: h.session,
      pointsRules: h.pointsRules,
      preAnalysisDefinition: h.definitionOf(types.videoProductReplacePreAnalysis),
      preciseAnalysisDefinition: h.definitionOf(types.videoProductReplacePreciseAnalysis),
      initialVideoPath: h.videoPath,
      flowBusy: h.flows.preciseBusy,
      onRunPipeline: h.flows.runPrecisePipeline,
    }),
  }),
  dialog({
    id: 'marketingContent',
    component: MarketingContentDialog,
    owner: 'picture',
    productTypes: [types.marketingAdImageGenerate],
    toolbar: { menu: 'marketing', labelKey: toolbarKey('contentPlatformAsset') },
    props: (h) => ({ ...common(h), marketingAdDefinition: h.definitionOf(types.marketingAdImageGenerate) }),
  }),
  dialog({
    id: 'marketingAd',
    component: MarketingAdDialog,
    owner: 'picture',
    productTypes: [types.marketingAdImageGenerate],
    toolbar: { menu: 'marketing', labelKey: toolbarKey('adPlatformAsset') },
    props: (h) => ({ ...common(h), marketingAdDefinition: h.definitionOf(types.marketingAdImageGenerate) }),
  }),
  // Opened from the product header's "Find inspiration".
  dialog({
    id: 'inspiration',
    component: InspirationPickerDialog,
    owner: 'picture',
    productTypes: [types.imageSameStyle, types.videoSameStyle],
    props: (h) => ({
      open: h.owned.open,
      onOpenChange: h.owned.onOpenChange,
      product: h.product,
      session: h.session,
      sameStyleDefinition: h.definitionOf(types.imageSameStyle),
      videoSameStyleDefinition: h.definitionOf(types.videoSameStyle),
      pointsRules: h.pointsRules,
      getPlaceholderFrame: h.getPlaceholderFrame,
      onTasksCreated: h.onTasksCreated,
    }),
  }),
] as const

export type DialogId = (typeof dialogRegistry)[number]['id']

export interface MenuEntry {
  id: DialogId
  labelKey: string
}

const entryOf = (id: DialogId): RegisteredDialog<DialogId> => dialogRegistry.find((entry) => entry.id === id)!

export const productTypesOf = (id: DialogId): readonly string[] => entryOf(id).productTypes

export const toolbarEntries = (menu: ToolbarMenu): MenuEntry[] =>
  dialogRegistry.flatMap((entry) => (entry.toolbar?.menu === menu ? [{ id: entry.id, labelKey: entry.toolbar.labelKey }] : []))

export const pictureMenuEntries = (submenu: PictureSubmenu): MenuEntry[] =>
  dialogRegistry.flatMap((entry) => (entry.pictureMenu?.submenu === submenu ? [{ id: entry.id, labelKey: entry.pictureMenu.labelKey }] : []))

export const videoMenuEntries = (): MenuEntry[] =>
  dialogRegistry.flatMap((entry) => (entry.videoMenu ? [{ id: entry.id, labelKey: entry.videoMenu.labelKey }] : []))
