// A short product video from the product picture, an optional first frame,
// extra pictures and a shot-by-shot script.
import type { ComponentProps } from 'react'
import { useTranslation } from 'react-i18next'
import { CandidateChecklist, DefinitionSelect, ExtraPictures, FeatureDialogFrame, FrameSelect } from '../kit/FeatureDialogFrame'
import { PromptSection, required } from './PromptSection'
import { useProductImageVideoDialog, type ProductImageVideoDialogProps } from './useProductImageVideoDialog'
import '../kit/video/videoDialogs.css'

export type { ProductImageVideoDialogProps } from './useProductImageVideoDialog'

// A select that stays enabled without options, its empty text the only entry.
function OpenSelect(props: ComponentProps<typeof DefinitionSelect>) {
  if (props.options.length > 0) return <DefinitionSelect {...props} />
  return (
    <label>
      <span>{props.heading}</span>
      <select className="input" value="" onChange={(event) => props.onChange(event.target.value)}>
        <option value="">{props.emptyPlaceholder}</option>
      </select>
    </label>
  )
}

export function ProductImageVideoDialog(props: ProductImageVideoDialogProps) {
  const { t } = useTranslation()
  const s = useProductImageVideoDialog(props)
  const select = t('productWorkspace.shared.select')
  const noOptions = t('productWorkspace.shared.noOptions')
  const aside = (
    <>
      <div className="feature-dialog-row">
        <FrameSelect kind="model" heading={t('productWorkspace.shared.model')} select={s.model} />
        <FrameSelect kind="language" heading={t('productWorkspace.shared.generationLanguage')} select={s.language} />
      </div>
      <div className="feature-dialog-row">
        <DefinitionSelect
          heading={t('productWorkspace.shared.resolution')}
          options={s.resolution.options}
          value={s.resolution.value}
          placeholder={select}
          emptyPlaceholder={noOptions}
          onChange={s.resolution.setChoice}
        />
        <OpenSelect
          heading={t('productWorkspace.shared.ratio')}
          options={s.ratio.options}
          value={s.ratio.value}
          placeholder={t('productWorkspace.shared.selectRatio')}
          emptyPlaceholder={t('productWorkspace.shared.noRatioOptions')}
          onChange={s.ratio.setChoice}
        />
      </div>
      <div className="feature-dialog-row">
        <OpenSelect
          heading={t('productWorkspace.shared.narration')}
          options={s.narration.options}
          value={s.narration.value}
          placeholder={select}
          emptyPlaceholder={noOptions}
          onChange={s.narration.setChoice}
        />
        <DefinitionSelect
          heading={t('productWorkspace.shared.subtitles')}
          options={s.subtitles.options}
          value={s.subtitles.value}
          placeholder={select}
          emptyPlaceholder={noOptions}
          onChange={s.subtitles.setChoice}
        />
        <DefinitionSelect
          heading={t('productWorkspace.shared.durationSec')}
          options={s.duration.options}
          value={s.duration.value}
          placeholder={select}
          emptyPlaceholder={s.durationChoice}
          onChange={s.duration.setChoice}
        />
      </div>
      <PromptSection
        heading={required(t('productWorkspace.shared.mainVideoScript'))}
        canGenerate={s.canGenerateScript}
        generating={s.generatingScript}
        onGenerate={() => void s.generateScript()}
        note={
          <p className="video-dialog-hint" data-testid="shot-order">
            {s.shots.length > 0 ? t('productWorkspace.shared.selectedShotsOrder', { list: s.orderLine }) : t('productWorkspace.shared.mainVideoScriptHint')}
          </p>
        }
        rows={10}
        value={s.script}
        placeholder={t('productWorkspace.shared.mainVideoScriptPlaceholder')}
        onChange={s.setScript}
      />
    </>
  )
  return (
    <FeatureDialogFrame
      open={props.open}
      onOpenChange={props.onOpenChange}
      title={t('productWorkspace.shared.mainProductVideoGeneration')}
      pictureVersion={props.product.updatedAt}
      {...s.frame}
      aside={aside}
      className="main-image-video-dialog"
    >
      <ExtraPictures
        paths={s.extras}
        onAdd={s.addExtras}
        onRemove={s.removeExtra}
        token={s.token}
        product={props.product}
        limit={s.extraLimit}
        heading={t('productWorkspace.shared.extraProductImages')}
      />
      <ExtraPictures
        paths={s.firstFrame ? [s.firstFrame] : []}
        onAdd={s.chooseFirstFrame}
        onRemove={s.clearFirstFrame}
        token={s.token}
        product={props.product}
        limit={1}
        heading={t('productWorkspace.shared.firstFrame')}
        removeLabelKey="productWorkspace.shared.removeFirstFrame"
        addLabelKey="productWorkspace.shared.selectFirstFrame"
      />
      <section className="feature-dialog-section">
        <h3>
          {required(s.candidates.title || t('productWorkspace.shared.videoShots'))}
        </h3>
        <CandidateChecklist options={s.candidates.options} selected={s.tickedSet} onToggle={s.toggleShot} categories={s.categories} />
      </section>
    </FeatureDialogFrame>
  )
}
