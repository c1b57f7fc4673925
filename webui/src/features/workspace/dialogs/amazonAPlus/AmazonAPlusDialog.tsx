// One Amazon A+ content image from the chosen modules and one prompt.
import { useTranslation } from 'react-i18next'
import { CandidateChecklist, ExtraPictures, FeatureDialogFrame, FrameSelect, ReferencePicture } from '../kit/FeatureDialogFrame'
import { useAmazonAPlusDialog, type AmazonAPlusDialogProps } from './useAmazonAPlusDialog'

export type { AmazonAPlusDialogProps } from './useAmazonAPlusDialog'

// The modules show as one flat list, whatever their categories.
const flat = { groups: null, collapsed: new Set<string>(), toggle: () => undefined }

export function AmazonAPlusDialog(props: AmazonAPlusDialogProps) {
  const { t } = useTranslation()
  const s = useAmazonAPlusDialog(props)
  const aside = (
    <>
      <div className="feature-dialog-toolbar">
        <FrameSelect kind="model" heading={t('productWorkspace.shared.model')} select={s.model} />
        <FrameSelect kind="language" heading={t('productWorkspace.shared.outputLanguage')} select={s.language} />
        <FrameSelect kind="ratio" heading={t('productWorkspace.shared.generateRatio')} select={{ options: s.ratioOptions, value: s.ratio, setChoice: s.setRatioChoice }} />
        <button type="button" className="button" disabled={!s.canGenerate} onClick={() => void s.generatePrompt()}>
          {t(s.generating ? 'productWorkspace.shared.generating' : 'productWorkspace.shared.generatePrompt')}
        </button>
      </div>
      <section className="feature-dialog-section">
        <h3>{t('productWorkspace.shared.detailPageGeneration')}</h3>
        <p className="feature-dialog-hint" data-testid="aplus-order">
          {s.orderLine ? t('productWorkspace.shared.selectedModules', { list: s.orderLine }) : t('productWorkspace.shared.aplusHint')}
        </p>
        <ReferencePicture
          path={s.reference}
          label={s.sectionName}
          onPick={s.setReference}
          onClear={() => s.setReference('')}
          token={s.token}
          product={props.product}
        />
        <textarea
          className="input"
          rows={10}
          value={s.prompt}
          placeholder={t('productWorkspace.shared.aplusPromptPlaceholder')}
          onChange={(event) => s.setPrompt(event.target.value)}
        />
      </section>
    </>
  )
  return (
    <FeatureDialogFrame
      open={props.open}
      onOpenChange={props.onOpenChange}
      title={t('productWorkspace.shared.amazonAPlusGeneration')}
      picture={s.picture}
      pictureVersion={props.product.updatedAt}
      points={s.points}
      canSubmit={s.canSubmit}
      submitting={s.submitting}
      onSubmit={() => void s.submit()}
      aside={aside}
      className="amazon-a-plus-dialog"
    >
      <ExtraPictures paths={s.extra.paths} onAdd={s.extra.add} onRemove={s.extra.remove} token={s.token} product={props.product} />
      <section className="feature-dialog-section" role="group" aria-label={s.sectionName}>
        <h3>
          {t('productWorkspace.shared.aplusModuleSelect')} <span aria-hidden>*</span>
          <button type="button" className="button" disabled={!s.plan.canRun} onClick={() => void s.plan.run()}>
            {t(s.plan.planning ? 'productWorkspace.shared.planning' : 'productWorkspace.shared.aiPlan')}
          </button>
        </h3>
        <CandidateChecklist options={s.candidates} selected={s.selection.selected} onToggle={s.selection.toggle} categories={flat} />
      </section>
    </FeatureDialogFrame>
  )
}
