// Prepares the precise product replacement in a video; the page runs the
// frame strip, the storyboard script and the two tasks.
import { useTranslation } from 'react-i18next'
import { FeatureDialogFrame } from '../kit/FeatureDialogFrame'
import { useVideoPreciseReplaceDialog, type VideoPreciseReplaceDialogProps } from './useVideoPreciseReplaceDialog'
import { DetailPictures, ExtraPromptField, FlowHint, FlowOverlay, Required, RequiredSelect, ResolutionAndRatio, SourceVideoField } from '../kit/video/VideoFields'
import { fieldPlaceholder } from '../kit/video/videoFrame'
import { maxReplacedNameLength } from '../subjectReplace/videoSubjectReplace'

export type { VideoPreciseReplaceDialogProps } from './useVideoPreciseReplaceDialog'
export type { PrecisePipelineRequest } from './preciseReplace'

const k = (key: string) => `productWorkspace.videoDialogs.${key}`

export function VideoPreciseReplaceDialog(props: VideoPreciseReplaceDialogProps) {
  const { t } = useTranslation()
  const s = useVideoPreciseReplaceDialog(props)
  const { form } = s
  const { product, flowBusy } = props
  return (
    <FeatureDialogFrame
      open={props.open}
      onOpenChange={props.onOpenChange}
      title={t('productWorkspace.shared.videoProductPreciseReplaceGeneration')}
      picture={s.picture}
      pictureVersion={product.updatedAt}
      points={s.points ?? '…'}
      canSubmit={s.canSubmit}
      submitting={flowBusy || s.submitting}
      submittingLabel={t(k('analyzingVideo'))}
      onSubmit={() => void s.submit()}
      className="video-dialog video-precise-replace-dialog"
      overlay={flowBusy && <FlowOverlay text={t('productWorkspace.shared.analyzingVideoShort')} />}
      aside={
        <>
          <SourceVideoField value={form.video} onChange={form.setVideo} token={s.token} product={product} disabled={flowBusy} />
          <label className="feature-dialog-field">
            <Required text={t(k('replaceSubjectName'))} />
            <input
              className="input"
              value={form.name}
              maxLength={maxReplacedNameLength}
              disabled={flowBusy}
              placeholder={fieldPlaceholder(
                props.preAnalysisDefinition,
                'replace_subject_name',
                t('productWorkspace.shared.replacedSubjectPlaceholder'),
              )}
              onChange={(event) => form.setName(event.target.value)}
            />
          </label>
          <div className="feature-dialog-row">
            <RequiredSelect
              heading={t(k('preAnalysisModel'))}
              select={s.preModel}
              placeholder={t('productWorkspace.shared.selectModel')}
              emptyPlaceholder={t(k('noModels'))}
              disabled={flowBusy}
            />
            <RequiredSelect
              heading={t(k('outputModel'))}
              select={s.outputModel}
              placeholder={t('productWorkspace.shared.selectModel')}
              emptyPlaceholder={t(k('noModels'))}
              disabled={flowBusy}
            />
          </div>
          <ResolutionAndRatio resolution={s.resolutionSelect} ratio={s.ratioSelect} disabled={flowBusy} />
          <ExtraPromptField
            value={form.extraPrompt}
            onChange={form.setExtraPrompt}
            disabled={flowBusy}
            placeholder={fieldPlaceholder(
              props.preciseAnalysisDefinition,
              'supplement_prompt',
              t('productWorkspace.shared.preciseSupplementPlaceholder'),
            )}
          />
          <FlowHint step1Key="productWorkspace.shared.videoReplacePreAnalysis" step2Key="productWorkspace.features.videoProductPreciseReplace" />
        </>
      }
    >
      <DetailPictures
        details={form.details}
        token={s.token}
        product={product}
        addDisabled={flowBusy}
      />
    </FeatureDialogFrame>
  )
}
