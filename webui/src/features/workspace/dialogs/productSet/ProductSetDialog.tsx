// A set of main images: one prompt, optional reference and task per chosen type.
import { useTranslation } from 'react-i18next'
import { imageRatios } from '../../../../shared/features/vocabulary'
import { CandidateChecklist, ExtraPictures, FeatureDialogFrame, FrameSelect, ReferencePicture } from '../kit/FeatureDialogFrame'
import { useProductSetDialog, type ProductSetDialogProps } from './useProductSetDialog'

export type { ProductSetDialogProps } from './useProductSetDialog'

const ratioOptions = imageRatios.map((ratio) => ({ label: ratio, value: ratio }))

export function ProductSetDialog(props: ProductSetDialogProps) {
  const { t } = useTranslation()
  const s = useProductSetDialog(props)
  const ordered = s.selection.ordered
  const aside = (
    <>
      <div className="feature-dialog-toolbar">
        <FrameSelect kind="platform" heading={t('productWorkspace.shared.ecommercePlatform')} select={s.platform} />
        <FrameSelect kind="model" heading={t('productWorkspace.shared.model')} select={s.model} />
        <FrameSelect kind="language" heading={t('productWorkspace.shared.outputLanguage')} select={s.language} />
        <FrameSelect kind="ratio" heading={t('productWorkspace.shared.generateRatio')} select={{ options: ratioOptions, value: s.ratio, setChoice: s.setRatioChoice }} />
        <button type="button" className="button" disabled={!s.canGenerateAll} onClick={() => void s.generateAll()}>
          {t(s.generatingAll ? 'productWorkspace.shared.generating' : 'productWorkspace.shared.generatePrompt')}
        </button>
      </div>
      {ordered.length === 0 ? (
        <p className="feature-dialog-hint">{t('productWorkspace.shared.selectMainImageTypesLeft')}</p>
      ) : (
        <table className="feature-prompt-table">
          <thead>
            <tr>
              <th>{t('productWorkspace.shared.mainImageTypes')}</th>
              <th>{t('productWorkspace.shared.prompt')}</th>
            </tr>
          </thead>
          <tbody>
            {ordered.map((value) => {
              const label = s.labelOf(value)
              const generating = s.generatingTypes.includes(value)
              return (
                <tr key={value} data-type={value}>
                  <td>
                    <div className="feature-prompt-type">
                      <span>{label}</span>
                      <ReferencePicture
                        path={s.references[value] ?? ''}
                        label={label}
                        onPick={(path) => s.setReference(value, path)}
                        onClear={() => s.setReference(value, '')}
                        token={s.token}
                        product={props.product}
                        addLabel={t('productWorkspace.shared.refImageForType', { label })}
                        title={t('productWorkspace.shared.refImageOptionalTitle')}
                      />
                    </div>
                  </td>
                  <td>
                    <div className="feature-prompt-cell">
                      <div>
                        <p className="feature-dialog-hint">{t('productWorkspace.shared.refImageHint')}</p>
                        <button
                          type="button"
                          className="button"
                          aria-label={t('productWorkspace.shared.generatePromptForType', { label })}
                          disabled={!s.token || s.generatingAll || generating}
                          onClick={() => void s.generateOne(value)}
                        >
                          {t(generating ? 'productWorkspace.shared.generating' : 'productWorkspace.shared.generatePrompt')}
                        </button>
                      </div>
                      <textarea
                        className="input"
                        rows={3}
                        aria-label={label}
                        value={s.prompts[value] ?? ''}
                        placeholder={t('productWorkspace.shared.mainImagePromptPlaceholder')}
                        onChange={(event) => s.writePrompt(value, event.target.value)}
                      />
                    </div>
                  </td>
                </tr>
              )
            })}
          </tbody>
        </table>
      )}
    </>
  )
  return (
    <FeatureDialogFrame
      open={props.open}
      onOpenChange={props.onOpenChange}
      title={t('productWorkspace.shared.mainImageGeneration')}
      picture={s.picture}
      pictureVersion={props.product.updatedAt}
      points={s.estimate.total}
      canSubmit={s.canSubmit}
      submitting={s.submitting}
      onSubmit={() => void s.submit()}
      aside={aside}
      className="product-set-dialog"
    >
      <ExtraPictures paths={s.extra.paths} onAdd={s.extra.add} onRemove={s.extra.remove} token={s.token} product={props.product} />
      <section className="feature-dialog-section">
        <h3>
          {s.title} <span aria-hidden>*</span>
          <button type="button" className="button" disabled={!s.plan.canRun} onClick={() => void s.runAiPlan()}>
            {t(s.plan.planning ? 'productWorkspace.shared.planning' : 'productWorkspace.shared.aiPlan')}
          </button>
        </h3>
        <CandidateChecklist options={s.candidates} selected={s.selection.selected} onToggle={s.selection.toggle} categories={s.categories} />
      </section>
    </FeatureDialogFrame>
  )
}
