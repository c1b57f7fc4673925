// Replaces a named product in a video by the user's product, as one task.
import { useTranslation } from 'react-i18next'
import { ExtraPictures, FeatureDialogFrame } from '../dialogs/FeatureDialogFrame'
import { LocalVideoSelect } from './LocalVideoSelect'
import { useVideoSubjectReplaceDialog, type VideoProductReplaceDialogProps } from './useVideoSubjectReplaceDialog'
import { fieldPlaceholder } from './videoFrame'
import { maxReplacedNameLength } from './videoSubjectReplace'
import { Required, RequiredSelect, VideoSelection } from './VideoSelection'

export type { VideoProductReplaceDialogProps } from './useVideoSubjectReplaceDialog'

const k = (key: string) => `productWorkspace.videoDialogs.${key}`

export function VideoProductReplaceDialog(props: VideoProductReplaceDialogProps) {
  const { t } = useTranslation()
  const s = useVideoSubjectReplaceDialog(props)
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
          <VideoSelection>
            <LocalVideoSelect
              value={s.video}
              onChange={s.setVideo}
              previewVersion={product.updatedAt}
              accessToken={s.token}
              productId={product.id}
              productDirPath={product.productDirPath}
            />
          </VideoSelection>
          <div className="feature-dialog-row">
            <label>
              <Required text={t(k('productToReplace'))} />
              <input
                className="input"
                value={s.replacedName}
                maxLength={maxReplacedNameLength}
                placeholder={fieldPlaceholder(definition, 'replaced_product', t('productWorkspace.shared.replacedProductPlaceholder'))}
                onChange={(event) => s.setReplacedName(event.target.value)}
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
            <RequiredSelect
              heading={t(k('resolution'))}
              select={s.resolutionSelect}
              placeholder={t(k('selectResolution'))}
              emptyPlaceholder={t(k('noOptions'))}
            />
          </div>
          <div className="feature-dialog-row">
            <RequiredSelect
              heading={t(k('aspectRatio'))}
              select={s.ratioSelect}
              placeholder={t(k('selectAspectRatio'))}
              emptyPlaceholder={t(k('noOptions'))}
            />
            <label>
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
          </div>
          <section className="feature-dialog-section">
            <h3>{t('productWorkspace.shared.extraPrompt')}</h3>
            <textarea
              className="input"
              rows={4}
              value={s.extraPrompt}
              placeholder={fieldPlaceholder(definition, 'supplement_prompt', t('productWorkspace.shared.replaceSupplementPlaceholder'))}
              onChange={(event) => s.setExtraPrompt(event.target.value)}
            />
          </section>
        </>
      }
    >
      <ExtraPictures
        paths={s.details.paths}
        onAdd={s.details.add}
        onRemove={s.details.remove}
        token={s.token}
        product={product}
        removeLabelKey="productWorkspace.shared.removeReference"
        addLabelKey={k('addDetailReference')}
      />
    </FeatureDialogFrame>
  )
}
