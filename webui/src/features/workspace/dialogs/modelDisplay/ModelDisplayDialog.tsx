// Shows the product with a model picture from the model library or an
// upload, optionally before a display background.
import { X } from 'lucide-react'
import { useTranslation } from 'react-i18next'
import { pictureUrl } from '../kit/FeatureDialogFrame'
import { LibraryPictureDialogBody } from '../kit/libraryPicture/LibraryPictureDialogParts'
import type { LibraryPickerTexts } from '../kit/libraryPicture/LibraryPicturePicker'
import { useModelDisplayDialog, type ModelDisplayDialogProps } from './useModelDisplayDialog'
import { texts } from './modelDisplay'

export type { ModelDisplayDialogProps } from './useModelDisplayDialog'

const modelTexts: LibraryPickerTexts = {
  search: 'productWorkspace.shared.searchModelName',
  uploadTooltip: texts.uploadModel,
  loading: 'productWorkspace.shared.loadingScenes',
  empty: 'productWorkspace.shared.noMatchingModels',
  invalid: 'productWorkspace.shared.modelImageLimit',
  selectFailed: texts.modelSelectFailed,
  selected: 'productWorkspace.shared.modelSelected',
  preview: 'productWorkspace.shared.modelPreview',
}

export function ModelDisplayDialog(props: ModelDisplayDialogProps) {
  const { t } = useTranslation()
  const state = useModelDisplayDialog(props)
  const background = (
    <section className="feature-dialog-section model-display-background">
      <h3>{t('productWorkspace.shared.displayBackground')}</h3>
      {state.background ? (
        <span className="feature-dialog-thumb-slot">
          <img src={pictureUrl(state.background, props.product.updatedAt)} alt={t('productWorkspace.shared.backgroundImage')} />
          <button type="button" className="icon-button" aria-label={t('productWorkspace.shared.clear')} onClick={state.clearBackground}>
            <X size={12} aria-hidden />
          </button>
        </span>
      ) : (
        <button type="button" className="button" disabled={state.pickingBackground} onClick={() => void state.pickBackground()}>
          {t('productWorkspace.shared.backgroundImage')}
        </button>
      )}
    </section>
  )
  return (
    <LibraryPictureDialogBody
      {...props}
      state={state}
      className="model-display-dialog"
      titleKey="productWorkspace.shared.modelDisplayGeneration"
      pickerHeadingKey="productWorkspace.shared.modelSelect"
      promptPlaceholderKey="productWorkspace.shared.modelPromptPlaceholder"
      pickerTexts={modelTexts}
      versioning="previewOnly"
      pickerNote={<p className="feature-dialog-note">{t('productWorkspace.shared.noPublicFigures')}</p>}
      beside={background}
      requiredSelects
    />
  )
}
