// Detail page screens: picked (or planned) on the left, designed and prompted
// on the right, created one task per screen or as one long picture.
import { Coins, X } from 'lucide-react'
import { useTranslation } from 'react-i18next'
import { extraImageExtensions, extraImageMaxFileSize } from '../../../../shared/features/vocabulary'
import { MediaSourceAddMenu } from '../../picker/MediaSourceAddMenu'
import { CandidateChecklist, DefinitionSelect, ExtraPictures, FeatureDialogFrame, FrameSelect, pictureUrl } from '../kit/FeatureDialogFrame'
import { useDetailImageDialog, type DetailImageDialogProps, type DetailMode } from './useDetailImageDialog'
import { texts } from './detailImage'

export type { DetailImageDialogProps } from './useDetailImageDialog'

export function DetailImageDialog(props: DetailImageDialogProps) {
  const { t } = useTranslation()
  const s = useDetailImageDialog(props)
  const ordered = s.selection.ordered
  const createButton = (mode: DetailMode, key: string) => (
    <button type="button" className="button button-primary" disabled={!s.canSubmit} onClick={() => void s.submit(mode)}>
      {t(s.submitting ? 'productWorkspace.shared.submitting' : key)}
      <span className="feature-dialog-points" data-testid={`detail-points-${mode}`}>
        <Coins size={14} aria-hidden />
        {s.points}
      </span>
    </button>
  )
  const inputs = (
    <>
      <ExtraPictures paths={s.extras.paths} onAdd={s.extras.add} onRemove={s.extras.remove} token={s.token} product={props.product} />
      <section className="feature-dialog-section">
        <h3>
          {s.sectionTitle} <span aria-hidden>*</span>
          <button type="button" className="button" disabled={!s.plan.canRun} onClick={s.runPlan}>
            {t(s.plan.planning ? 'productWorkspace.shared.planning' : 'productWorkspace.shared.aiPlan')}
          </button>
        </h3>
        <CandidateChecklist options={s.candidates} selected={s.selection.selected} onToggle={s.selection.toggle} categories={s.categories} />
      </section>
    </>
  )
  const aside = (
    <>
      <div className="feature-dialog-row detail-dialog-toolbar">
        <FrameSelect kind="platform" heading={t('productWorkspace.shared.ecommercePlatform')} select={s.platformSelect} />
        <FrameSelect kind="model" heading={t('productWorkspace.shared.model')} select={s.model} />
        <FrameSelect kind="language" heading={t('productWorkspace.shared.outputLanguage')} select={s.languageSelect} />
      </div>
      <div className="feature-dialog-row detail-dialog-toolbar">
        <button type="button" className="button" disabled={!s.canGenerateAll} onClick={() => void s.generateAll()}>
          {t(s.generatingAll ? 'productWorkspace.shared.generating' : 'productWorkspace.shared.generatePrompt')}
        </button>
        {createButton('multi', 'productWorkspace.shared.multiScreen')}
        <FrameSelect kind="ratio" heading={t('productWorkspace.shared.generateRatio')} select={s.ratioSelect} />
        {createButton('single', 'productWorkspace.shared.singleScreen')}
      </div>
      <section className="feature-dialog-section">
        <h3>{t('productWorkspace.shared.detailPageGeneration')}</h3>
        <p className="detail-dialog-order" data-testid="detail-order">
          {ordered.length > 0 ? t('productWorkspace.shared.selectedScreens', { list: s.orderLine }) : t('productWorkspace.shared.detailScreenHint')}
        </p>
        <div className="feature-dialog-thumbs detail-dialog-reference">
          <span>{t('productWorkspace.shared.detailReference')}</span>
          {s.reference ? (
            <span className="feature-dialog-thumb-slot">
              <img src={pictureUrl(s.reference, props.product.updatedAt)} alt={t('productWorkspace.shared.referenceImageAlt', { label: t('productWorkspace.shared.detailImageShort') })} />
              <button type="button" className="icon-button" aria-label={t('productWorkspace.shared.removeReference')} onClick={s.clearReference}>
                <X size={12} aria-hidden />
              </button>
            </span>
          ) : (
            <MediaSourceAddMenu
              accessToken={s.token}
              productId={props.product.id}
              productDirPath={props.product.productDirPath}
              allowedExtensions={extraImageExtensions}
              maxFileSizeBytes={extraImageMaxFileSize}
              remainingSlots={1}
              variant="reference"
              ariaLabel={t('productWorkspace.shared.detailReference')}
              keepRemoteMediaUrls
              onPathsSelected={s.chooseReference}
            />
          )}
        </div>
        <label className="detail-dialog-design">
          <span>{t('productWorkspace.shared.unifiedDesign')}</span>
          <textarea className="input" rows={6} value={s.design} onChange={(event) => s.setDesign(event.target.value)} />
        </label>
        {ordered.map((value, position) => {
          const label = s.labelOf(value)
          return (
            <div key={value} className="detail-dialog-screen" data-screen={value}>
              <div className="feature-dialog-row">
                <strong>{t('productWorkspace.shared.screenLabel', { index: position + 1, name: label })}</strong>
                <DefinitionSelect
                  heading={t('productWorkspace.shared.ratio')}
                  options={s.ratioOptions}
                  value={s.screenRatio(value)}
                  placeholder={t('productWorkspace.shared.selectRatio')}
                  emptyPlaceholder={t(texts.noRatio)}
                  onChange={(ratio) => s.setScreenRatio(value, ratio)}
                />
                <button
                  type="button"
                  className="button"
                  aria-label={t('productWorkspace.shared.generatePromptForType', { label })}
                  disabled={!s.token || s.generatingAll || s.regenerating.has(value) || s.submitting}
                  onClick={() => void s.regenerate(position, value)}
                >
                  {t(s.regenerating.has(value) ? 'productWorkspace.shared.generating' : 'productWorkspace.shared.generatePrompt')}
                </button>
              </div>
              <textarea
                className="input"
                rows={4}
                value={s.prompts[value] ?? ''}
                placeholder={t('productWorkspace.shared.screenDescPlaceholder', { index: position + 1 })}
                onChange={(event) => s.setScreenPrompt(value, event.target.value)}
              />
            </div>
          )
        })}
      </section>
    </>
  )
  return (
    <FeatureDialogFrame
      open={props.open}
      onOpenChange={props.onOpenChange}
      title={t('productWorkspace.shared.detailImageGeneration')}
      picture={s.picture}
      pictureVersion={props.product.updatedAt}
      aside={aside}
      className="detail-image-dialog"
    >
      {inputs}
    </FeatureDialogFrame>
  )
}
