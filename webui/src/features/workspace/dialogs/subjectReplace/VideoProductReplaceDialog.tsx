// Replaces a named product in a video by the user's product, as one task.
import { useTranslation } from 'react-i18next'
import { FeatureDialogFrame } from '../kit/FeatureDialogFrame'
import { useVideoSubjectReplaceDialog, type VideoProductReplaceDialogProps } from './useVideoSubjectReplaceDialog'
import { DetailPictures, ExtraPromptField, Required, RequiredSelect, ResolutionAndRatio, SourceVideoField } from '../kit/video/VideoFields'
import { fieldPlaceholder } from '../kit/video/videoFrame'
import { maxReplacedNameLength } from './videoSubjectReplace'

export type { VideoProductReplaceDialogProps } from './useVideoSubjectReplaceDialog'

const k = (key: string) => `productWorkspace.videoDialogs.${key}`

export function VideoProductReplaceDialog(props: VideoProductReplaceDialogProps) {
  const { t } = useTranslation()
  const s = useVideoSubjectReplaceDialog(props)
  const { form } = s
  const definition = props.productDefinition
  const { product } = props
  return (
    <FeatureDialogFrame
      open={props.open}
      onOpenChange={props.onOpenChange}
      title={t('productWorkspace.shared.videoProductReplaceGeneration')}
      picture={s.picture}
      pictureVersion={product.updatedAt}
      points={s.points}
      canSubmit={s.canSubmit}
      submitting={s.submitting}
      onSubmit={() => void s.submit()}
      className="video-dialog video-subject-replace-dialog"
      aside={
        <>
          <SourceVideoField value={form.video} onChange={form.setVideo} token={s.token} product={product} />
          <div className="feature-dialog-row">
            <label>
              <Required text={t(k('productToReplace'))} />
              <input
                className="input"
                value={form.name}
                maxLength={maxReplacedNameLength}
                placeholder={fieldPlaceholder(definition, 'replaced_product', t('productWorkspace.shared.replacedProductPlaceholder'))}
                onChange={(event) => form.setName(event.target.value)}
              />
            </label>
            <RequiredSelect
              heading={t(k('generationLanguage'))}
              select={s.language}
              placeholder={t('productWorkspace.shared.selectLanguage')}
              emptyPlaceholder={t(k('noOptions'))}
            />
          </div>
          <div className="feature-dialog-row">
            <RequiredSelect
              heading={t('productWorkspace.shared.model')}
              select={s.model}
              placeholder={t('productWorkspace.shared.selectModel')}
              emptyPlaceholder={t('productWorkspace.shared.noModelOptions')}
            />
          </div>
          <ResolutionAndRatio resolution={s.resolutionSelect} ratio={s.ratioSelect} />
          <label className="feature-dialog-field">
            <Required text={t(k('outputDuration'))} />
            <input
              className="input"
              type="number"
              min={s.duration.min}
              max={s.duration.max}
              step={s.duration.step}
              aria-label={t(k('outputDurationRange'), { min: s.duration.min, max: s.duration.max })}
              value={s.durationText}
              onChange={(event) => s.setDurationText(event.target.value)}
            />
          </label>
          <ExtraPromptField
            value={form.extraPrompt}
            onChange={form.setExtraPrompt}
            placeholder={fieldPlaceholder(definition, 'supplement_prompt', t('productWorkspace.shared.replaceSupplementPlaceholder'))}
          />
        </>
      }
    >
      <DetailPictures details={form.details} token={s.token} product={product} />
    </FeatureDialogFrame>
  )
}
