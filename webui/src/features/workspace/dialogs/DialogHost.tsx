// The page's feature dialogs: who is open and for which canvas picture, the
// catalog reload when a dialog opens without its definition, and the dialogs
// themselves, with the inspiration gallery, all closed once any of them has
// created tasks.
import { featureProductTypes as types } from '../../../shared/features/vocabulary'
import type { CanvasFrame, TasksCreated } from '../../../shared/tasks/tasksCreated'
import type { AuthSession } from '../../auth/session'
import { AmazonAPlusDialog } from './amazonAPlus/AmazonAPlusDialog'
import { DetailImageDialog } from './detailImage/DetailImageDialog'
import { MarketingAdDialog, MarketingContentDialog } from './marketing/MarketingDialog'
import { ModelDisplayDialog } from './modelDisplay/ModelDisplayDialog'
import { ProductSceneDialog } from './productScene/ProductSceneDialog'
import { ProductSetDialog } from './productSet/ProductSetDialog'
import { SellingPointConversionDialog } from './sellingPoint/SellingPointConversionDialog'
import { useFeatureDialogOwner, useVideoDialogOwner } from './dialogOwners'
import type { WorkspaceCatalog } from '../tools/useWorkspaceCatalog'
import { ProductImageVideoDialog } from './productVideo/ProductImageVideoDialog'
import { SpokenCommerceVideoDialog } from './productVideo/SpokenCommerceVideoDialog'
import { VideoPreciseReplaceDialog } from './preciseReplace/VideoPreciseReplaceDialog'
import { VideoProductReplaceDialog } from './subjectReplace/VideoProductReplaceDialog'
import { ViralVideoReplicaDialog } from './viralReplica/ViralVideoReplicaDialog'
import { InspirationPickerDialog } from './inspiration/InspirationPickerDialog'
import type { WorkspaceVideoFlows } from '../flows/useWorkspaceVideoFlows'
import type { WorkspaceProduct } from '../workspaceProduct'

export function useFeatureDialogOwners(catalog: WorkspaceCatalog) {
  const reloadWithout = (type: string) => (catalog.definitionOf(type) ? undefined : catalog.reload)
  const owners = {
    productSet: useFeatureDialogOwner(reloadWithout(types.productSetImage)),
    sellingPoint: useFeatureDialogOwner(reloadWithout(types.sellingPointConversionImage)),
    detail: useFeatureDialogOwner(reloadWithout(types.productDetailImage)),
    aPlus: useFeatureDialogOwner(reloadWithout(types.amazonAPlusImage)),
    modelDisplay: useFeatureDialogOwner(reloadWithout(types.ecomModelDisplayImage)),
    scene: useFeatureDialogOwner(reloadWithout(types.productSceneImage)),
    mainVideo: useFeatureDialogOwner(reloadWithout(types.productImageVideo)),
    spokenVideo: useFeatureDialogOwner(reloadWithout(types.spokenCommerceVideo)),
    subjectReplace: useVideoDialogOwner(reloadWithout(types.videoProductReplace)),
    precise: useVideoDialogOwner(
      reloadWithout(types.videoProductReplacePreAnalysis) ?? reloadWithout(types.videoProductReplacePreciseAnalysis),
    ),
    viral: useVideoDialogOwner(reloadWithout(types.videoScriptStoryboard) ?? reloadWithout(types.storyboardToVideo)),
    marketingContent: useFeatureDialogOwner(reloadWithout(types.marketingAdImageGenerate)),
    marketingAd: useFeatureDialogOwner(reloadWithout(types.marketingAdImageGenerate)),
    inspiration: useFeatureDialogOwner(reloadWithout(types.imageSameStyle) ?? reloadWithout(types.videoSameStyle)),
  }
  const closeAll = () => Object.values(owners).forEach((owner) => owner.close())
  return { ...owners, closeAll }
}

export type FeatureDialogOwners = ReturnType<typeof useFeatureDialogOwners>

export interface FeatureDialogsProps {
  owners: FeatureDialogOwners
  catalog: WorkspaceCatalog
  product: WorkspaceProduct
  session: AuthSession
  // The page's handling of created tasks; the dialogs are closed after it.
  onTasksCreated: (created: TasksCreated) => void
  getPlaceholderFrame: () => CanvasFrame | null | undefined
  // The two chained video flows run by the page; their dialogs hand them over.
  flows: Pick<WorkspaceVideoFlows, 'preciseBusy' | 'viralBusy' | 'runPrecisePipeline' | 'startViralFlow'>
}

export function FeatureDialogs({ owners: o, catalog, product, session, onTasksCreated, getPlaceholderFrame, flows }: FeatureDialogsProps) {
  const def = catalog.definitionOf
  const common = {
    product,
    session,
    pointsRules: catalog.pointsRules,
    onTasksCreated: (created: TasksCreated) => {
      onTasksCreated(created)
      o.closeAll()
    },
  }
  const marketing = def(types.marketingAdImageGenerate)
  return (
    <>
      <ProductSetDialog {...o.productSet.props} {...common} productSetDefinition={def(types.productSetImage)} />
      <SellingPointConversionDialog
        {...o.sellingPoint.props}
        {...common}
        sellingPointConversionDefinition={def(types.sellingPointConversionImage)}
      />
      <DetailImageDialog {...o.detail.props} {...common} productDetailImageDefinition={def(types.productDetailImage)} />
      <AmazonAPlusDialog {...o.aPlus.props} {...common} amazonAPlusDefinition={def(types.amazonAPlusImage)} />
      <ModelDisplayDialog {...o.modelDisplay.props} {...common} productModelDisplayDefinition={def(types.ecomModelDisplayImage)} />
      <ProductSceneDialog {...o.scene.props} {...common} productSceneDefinition={def(types.productSceneImage)} />
      <ProductImageVideoDialog
        {...o.mainVideo.props}
        {...common}
        productImageVideoDefinition={def(types.productImageVideo)}
        getPlaceholderFrame={getPlaceholderFrame}
      />
      <SpokenCommerceVideoDialog
        {...o.spokenVideo.props}
        {...common}
        productDefinition={def(types.spokenCommerceVideo)}
        getPlaceholderFrame={getPlaceholderFrame}
      />
      <VideoProductReplaceDialog
        {...o.subjectReplace.props}
        {...common}
        productDefinition={def(types.videoProductReplace)}
        initialVideoPath={o.subjectReplace.videoPath}
        getPlaceholderFrame={getPlaceholderFrame}
      />
      <VideoPreciseReplaceDialog
        {...o.precise.props}
        product={product}
        session={session}
        pointsRules={catalog.pointsRules}
        preAnalysisDefinition={def(types.videoProductReplacePreAnalysis)}
        preciseAnalysisDefinition={def(types.videoProductReplacePreciseAnalysis)}
        initialVideoPath={o.precise.videoPath}
        flowBusy={flows.preciseBusy}
        onRunPipeline={flows.runPrecisePipeline}
      />
      <ViralVideoReplicaDialog
        {...o.viral.props}
        product={product}
        session={session}
        pointsRules={catalog.pointsRules}
        videoScriptStoryboardDefinition={def(types.videoScriptStoryboard)}
        storyboardToVideoDefinition={def(types.storyboardToVideo)}
        initialReferenceVideoPath={o.viral.videoPath}
        flowBusy={flows.viralBusy}
        onStartFlow={flows.startViralFlow}
      />
      <MarketingContentDialog {...o.marketingContent.props} {...common} marketingAdDefinition={marketing} />
      <MarketingAdDialog {...o.marketingAd.props} {...common} marketingAdDefinition={marketing} />
      <InspirationPickerDialog
        open={o.inspiration.props.open}
        onOpenChange={o.inspiration.props.onOpenChange}
        product={product}
        session={session}
        sameStyleDefinition={def(types.imageSameStyle)}
        videoSameStyleDefinition={def(types.videoSameStyle)}
        pointsRules={catalog.pointsRules}
        getPlaceholderFrame={getPlaceholderFrame}
        onTasksCreated={common.onTasksCreated}
      />
    </>
  )
}
