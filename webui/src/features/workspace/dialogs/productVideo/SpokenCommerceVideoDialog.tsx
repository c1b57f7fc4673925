// A video in which a host presents the product: the host's look, the video
// settings, up to three detail pictures and an optional extra prompt.
import { useTranslation } from 'react-i18next'
import { DefinitionSelect, ExtraPictures, FeatureDialogFrame, FrameSelect } from '../kit/FeatureDialogFrame'
import { PromptSection, required } from './PromptSection'
import { useSpokenCommerceVideoDialog, type SpokenCommerceVideoDialogProps } from './useSpokenCommerceVideoDialog'
import '../kit/video/videoDialogs.css'

export type { SpokenCommerceVideoDialogProps } from './useSpokenCommerceVideoDialog'

export function SpokenCommerceVideoDialog(props: SpokenCommerceVideoDialogProps) {
  const { t } = useTranslation()
  const s = useSpokenCommerceVideoDialog(props)
  const select = t('productWorkspace.shared.select')
  const noOptions = t('productWorkspace.shared.noOptions')
  const aside = (
    <>
      <div className="feature-dialog-row video-dialog-wrap">
        {s.hostSelects.map(({ heading, select: host }) => (
          <DefinitionSelect
            key={heading}
            heading={required(t(heading))}
            options={host.options}
            value={host.value}
            placeholder={select}
            emptyPlaceholder={noOptions}
            onChange={host.setChoice}
          />
        ))}
      </div>
      <div className="feature-dialog-row video-dialog-wrap">
        <FrameSelect kind="language" heading={t('productWorkspace.shared.videoLanguage')} select={s.language} />
        <DefinitionSelect
          heading={required(t('productWorkspace.shared.videoModel'))}
          options={s.model.options}
          value={s.model.value}
          placeholder={t('productWorkspace.shared.selectModel')}
          emptyPlaceholder={t('productWorkspace.shared.noModels')}
          onChange={s.model.setChoice}
        />
        <DefinitionSelect
          heading={required(t('productWorkspace.shared.videoResolution'))}
          options={s.resolution.options}
          value={s.resolution.value}
          placeholder={select}
          emptyPlaceholder={noOptions}
          onChange={s.resolution.setChoice}
        />
        <DefinitionSelect
          heading={required(t('productWorkspace.shared.aspectRatio'))}
          options={s.ratio.options}
          value={s.ratio.value}
          placeholder={select}
          emptyPlaceholder={noOptions}
          onChange={s.ratio.setChoice}
        />
        <DefinitionSelect
          heading={required(t('productWorkspace.shared.videoDurationSec'))}
          options={s.duration.options}
          value={s.duration.value}
          placeholder={t('productWorkspace.shared.selectDuration')}
          emptyPlaceholder={noOptions}
          onChange={s.duration.setChoice}
        />
      </div>
      <PromptSection
        heading={t('productWorkspace.shared.extraPrompt')}
        buttonLabel={t('productWorkspace.shared.spokenPromptAria')}
        canGenerate={s.canGeneratePrompt}
        generating={s.generatingPrompt}
        onGenerate={() => void s.generatePrompt()}
        rows={3}
        value={s.extraPrompt}
        placeholder={t('productWorkspace.shared.spokenPromptPlaceholder')}
        onChange={s.setExtraPrompt}
      />
    </>
  )
  return (
    <FeatureDialogFrame
      open={props.open}
      onOpenChange={props.onOpenChange}
      title={t('productWorkspace.shared.spokenCommerceGeneration')}
      pictureVersion={props.product.updatedAt}
      {...s.frame}
      aside={aside}
      className="spoken-commerce-video-dialog"
    >
      <ExtraPictures
        paths={s.details}
        onAdd={s.addDetails}
        onRemove={s.removeDetail}
        token={s.token}
        product={props.product}
        removeLabelKey="productWorkspace.shared.remove"
        addLabelKey="productWorkspace.shared.addDetailImage"
      />
    </FeatureDialogFrame>
  )
}
