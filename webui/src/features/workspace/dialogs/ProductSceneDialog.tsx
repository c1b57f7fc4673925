// Places the product into a scene picture from the scene library or an upload.
import { useTranslation } from 'react-i18next'
import { FeatureDialogFrame, FrameSelect } from './FeatureDialogFrame'
import { LibraryPicturePicker, type LibraryPickerTexts } from './LibraryPicturePicker'
import { useProductSceneDialog, type ProductSceneDialogProps } from './useProductSceneDialog'

export type { ProductSceneDialogProps } from './useProductSceneDialog'

const sceneTexts: LibraryPickerTexts = {
  search: 'productWorkspace.shared.searchSceneName',
  uploadTooltip: 'productWorkspace.auto.k3',
  loading: 'productWorkspace.shared.loadingScenes',
  empty: 'productWorkspace.shared.noMatchingScenes',
  invalid: 'productWorkspace.shared.invalidSceneImage',
  selectFailed: 'productWorkspace.auto.k110',
  selected: 'productWorkspace.shared.sceneSelected',
  preview: 'productWorkspace.shared.scenePreview',
}

export function ProductSceneDialog(props: ProductSceneDialogProps) {
  const { t } = useTranslation()
  const s = useProductSceneDialog(props)
  return (
    <FeatureDialogFrame
      open={props.open}
      onOpenChange={props.onOpenChange}
      title={t('productWorkspace.shared.sceneImageGeneration')}
      picture={s.picture}
      pictureVersion={props.product.updatedAt}
      points={s.points}
      canSubmit={s.canSubmit}
      submitting={s.submitting}
      onSubmit={() => void s.submit()}
      className="product-scene-dialog"
    >
      <section className="feature-dialog-section">
        <h3>
          {t('productWorkspace.shared.sceneSelect')} <span aria-hidden>*</span>
        </h3>
        <LibraryPicturePicker
          items={s.library.items}
          loading={s.library.loading}
          search={s.search}
          onSearchChange={s.setSearch}
          choice={s.choice}
          onChoiceChange={s.setChoice}
          preview={s.preview}
          onPreviewChange={s.setPreview}
          fallbackVersion={props.product.updatedAt}
          texts={sceneTexts}
        />
      </section>
      <div className="feature-dialog-row">
        <FrameSelect kind="model" heading={t('productWorkspace.shared.model')} select={s.model} />
        <FrameSelect kind="ratio" heading={t('productWorkspace.shared.ratio')} select={s.ratioSelect} />
      </div>
      <section className="feature-dialog-section">
        <h3>
          {t('productWorkspace.shared.extraPrompt')}
          <button type="button" className="button" disabled={!s.canGeneratePrompt} onClick={() => void s.generatePrompt()}>
            {t(s.generatingPrompt ? 'productWorkspace.shared.generating' : 'productWorkspace.shared.generatePrompt')}
          </button>
        </h3>
        <textarea
          className="input"
          rows={5}
          value={s.extraPrompt}
          placeholder={t('productWorkspace.shared.scenePromptPlaceholder')}
          onChange={(event) => s.setExtraPrompt(event.target.value)}
        />
      </section>
    </FeatureDialogFrame>
  )
}
