// Turns the product's chosen selling points into conversion pictures, one
// prompt and one task per selling point.
import { useTranslation } from 'react-i18next'
import { ItemDialogFrame } from '../kit/ItemDialogFrame'
import { useSellingPointConversionDialog, type SellingPointConversionDialogProps } from './useSellingPointConversionDialog'

export type { SellingPointConversionDialogProps } from './useSellingPointConversionDialog'

export function SellingPointConversionDialog(props: SellingPointConversionDialogProps) {
  const { t } = useTranslation()
  const s = useSellingPointConversionDialog(props)
  const list =
    s.points.length === 0 ? (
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
    )
  return (
    <ItemDialogFrame
      open={props.open}
      onOpenChange={props.onOpenChange}
      product={props.product}
      state={s}
      title={t('productWorkspace.shared.sellingPointConversionGeneration')}
      className="selling-point-dialog"
      selects={[
        { kind: 'platform', heading: t('productWorkspace.shared.ecommercePlatform'), ...s.platform, onChange: s.platform.setChoice },
        { kind: 'model', heading: t('productWorkspace.shared.model'), ...s.model, onChange: s.model.setChoice },
        { kind: 'language', heading: t('productWorkspace.shared.generationLanguage'), ...s.language, onChange: s.language.setChoice },
        { kind: 'ratio', heading: t('productWorkspace.shared.generateRatio'), options: s.ratioOptions, value: s.ratio, onChange: s.setRatioChoice },
      ]}
      table={{
        rows: s.rows.map((row) => ({ value: row.value, caption: row.caption, title: row.text })),
        itemHeading: t('productWorkspace.shared.sellingPointColumn'),
        promptHeading: t('productWorkspace.shared.generatePrompt'),
        emptyText: t('productWorkspace.shared.selectSellingPointsLeft'),
        placeholder: t('productWorkspace.shared.sellingPointPromptPlaceholder'),
      }}
      listHeading={t('productWorkspace.shared.sellingPointSelect')}
      list={list}
    />
  )
}
