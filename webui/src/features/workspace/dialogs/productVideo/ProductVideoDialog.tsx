// A product video dialog's one body: the frame with the dialog's selects, its
// prompt box and its pictures, as its settings give them.
import { useTranslation } from 'react-i18next'
import { FeatureDialogFrame } from '../kit/FeatureDialogFrame'
import '../kit/video/videoDialogs.css'
import { PromptSection, required } from './PromptSection'
import { useProductVideoDialog, type ProductVideoDialogProps, type ProductVideoForm, type ProductVideoSettings } from './useProductVideoDialog'

export function ProductVideoDialog<F extends ProductVideoForm>({ settings, ...props }: ProductVideoDialogProps & { settings: ProductVideoSettings<F> }) {
  const { t } = useTranslation()
  const s = useProductVideoDialog(settings, props)
  const { Selects, Pictures, promptBox, titleKey, className } = settings.view
  const heading = t(promptBox.headingKey)
  const aside = (
    <>
      <Selects form={s.form} />
      <PromptSection
        heading={promptBox.required ? required(heading) : heading}
        buttonLabel={promptBox.buttonLabelKey && t(promptBox.buttonLabelKey)}
        canGenerate={s.canGeneratePrompt}
        generating={s.generatingPrompt}
        onGenerate={() => void s.generatePrompt()}
        note={promptBox.Note && <promptBox.Note form={s.form} />}
        rows={promptBox.rows}
        value={s.prompt}
        placeholder={t(promptBox.placeholderKey)}
        onChange={s.setPrompt}
      />
    </>
  )
  return (
    <FeatureDialogFrame
      open={props.open}
      onOpenChange={props.onOpenChange}
      title={t(titleKey)}
      pictureVersion={props.product.updatedAt}
      {...s.frame}
      aside={aside}
      className={className}
    >
      <Pictures form={s.form} token={s.token} product={props.product} />
    </FeatureDialogFrame>
  )
}
