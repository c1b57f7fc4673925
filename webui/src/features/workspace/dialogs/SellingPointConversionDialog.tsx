// Turns the product's chosen selling points into conversion pictures, one
// prompt and one task per selling point.
import { useTranslation } from 'react-i18next'
import { DialogSelects } from './DialogSelects'
import { ExtraPictures, FeatureDialogFrame } from './FeatureDialogFrame'
import { PromptTable } from './PromptTable'
import { useSellingPointConversionDialog, type SellingPointConversionDialogProps } from './useSellingPointConversionDialog'

export type { SellingPointConversionDialogProps } from './useSellingPointConversionDialog'

export function SellingPointConversionDialog(props: SellingPointConversionDialogProps) {
  const { t } = useTranslation()
  const s = useSellingPointConversionDialog(props)
  const aside = (
    <>
      <DialogSelects
        selects={[
          { kind: 'platform', heading: t('productWorkspace.shared.ecommercePlatform'), ...s.platform, onChange: s.platform.setChoice },
          { kind: 'model', heading: t('productWorkspace.shared.model'), ...s.model, onChange: s.model.setChoice },
          { kind: 'language', heading: t('productWorkspace.shared.generationLanguage'), ...s.language, onChange: s.language.setChoice },
          { kind: 'ratio', heading: t('productWorkspace.shared.generateRatio'), options: s.ratioOptions, value: s.ratio, onChange: s.setRatioChoice },
        ]}
      />
      <PromptTable
        rows={s.rows.map((row) => ({ value: row.value, caption: row.caption, title: row.text }))}
        itemHeading={t('productWorkspace.shared.sellingPointColumn')}
        promptHeading={t('productWorkspace.shared.generatePrompt')}
        emptyText={t('productWorkspace.shared.selectSellingPointsLeft')}
        placeholder={t('productWorkspace.shared.sellingPointPromptPlaceholder')}
        state={s.prompts}
        token={s.token}
        canGenerateAll={s.canGenerateAll}
        onGenerateAll={() => void s.generateAll()}
        onGenerate={(value) => void s.generateRow(value)}
      />
    </>
  )
  return (
    <FeatureDialogFrame
      open={props.open}
      onOpenChange={props.onOpenChange}
      title={t('productWorkspace.shared.sellingPointConversionGeneration')}
      picture={s.picture}
      pictureVersion={props.product.updatedAt}
      points={s.estimate}
      canSubmit={s.canSubmit}
      submitting={s.submitting}
      onSubmit={() => void s.submit()}
      aside={aside}
      className="selling-point-dialog"
    >
      <ExtraPictures paths={s.extras.paths} onAdd={s.extras.add} onRemove={s.extras.remove} token={s.token} product={props.product} />
      <section className="feature-dialog-section">
        <h3>
          {t('productWorkspace.shared.sellingPointSelect')} <span aria-hidden>*</span>
        </h3>
        {s.points.length === 0 ? (
          <p className="feature-dialog-hint">{t('productWorkspace.shared.noSellingPointsHint')}</p>
        ) : (
          <div className="feature-dialog-scroll">
            {s.candidates.map((option) => (
              <label key={option.value} className="feature-dialog-candidate">
                <input type="checkbox" checked={s.selection.selected.has(option.value)} onChange={() => s.selection.toggle(option.value)} />
                <span>{option.label}</span>
              </label>
            ))}
          </div>
        )}
      </section>
    </FeatureDialogFrame>
  )
}
