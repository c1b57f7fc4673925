// Marketing pictures for content platforms or ad platforms: one dialog,
// configured by the record of each.
import { X } from 'lucide-react'
import { useTranslation } from 'react-i18next'
import { extraImageExtensions, extraImageMaxFileSize } from '../../../../shared/features/vocabulary'
import type { WorkspaceProduct } from '../../workspaceProduct'
import { CandidateChecklist, pictureUrl } from '../kit/FeatureDialogFrame'
import { ItemDialogFrame } from '../kit/ItemDialogFrame'
import { MediaSourceAddMenu } from '../../picker/MediaSourceAddMenu'
import { marketingAdRecord, marketingContentRecord, texts, type MarketingDialogRecord } from './marketing'
import { useMarketingDialog, type MarketingDialogProps } from './useMarketingDialog'

export type { MarketingDialogProps } from './useMarketingDialog'

interface ReferenceSlotProps {
  label: string
  path: string
  token: string
  product: WorkspaceProduct
  onChange: (path: string) => void
}

// A type's optional reference picture: its preview with a clear button, or "+".
function ReferenceSlot({ label, path, token, product, onChange }: ReferenceSlotProps) {
  const { t } = useTranslation()
  return (
    <div className="feature-dialog-reference" title={t(texts.referenceHint)}>
      {path ? (
        <span className="feature-dialog-thumb-slot">
          <img src={pictureUrl(path, product.updatedAt)} alt={t('productWorkspace.shared.referenceImageAlt', { label })} />
          <button type="button" className="icon-button" aria-label={t('productWorkspace.shared.removeReference')} onClick={() => onChange('')}>
            <X size={12} aria-hidden />
          </button>
        </span>
      ) : (
        <MediaSourceAddMenu
          accessToken={token}
          productId={product.id}
          productDirPath={product.productDirPath}
          allowedExtensions={extraImageExtensions}
          maxFileSizeBytes={extraImageMaxFileSize}
          remainingSlots={1}
          ariaLabel={t('productWorkspace.shared.refImageForType', { label })}
          variant="reference"
          keepRemoteMediaUrls
          onPathsSelected={(paths) => onChange(paths.find((entry) => entry.trim()) ?? '')}
        />
      )}
      <small>{t('productWorkspace.shared.refImageHint')}</small>
    </div>
  )
}

// The asset types are one flat list, whatever categories they carry.
const flatList = { groups: null, collapsed: new Set<string>(), toggle: () => undefined }

export function MarketingDialog({ record, ...props }: MarketingDialogProps & { record: MarketingDialogRecord }) {
  const { t } = useTranslation()
  const s = useMarketingDialog(record, props)
  const platformOptions = record.platforms.map(({ id, label }) => ({ value: id, label }))
  return (
    <ItemDialogFrame
      open={props.open}
      onOpenChange={props.onOpenChange}
      product={props.product}
      state={s}
      title={t(record.titleKey)}
      className="marketing-dialog"
      selects={[
        { kind: 'platform', heading: t(record.platformLabelKey), options: platformOptions, value: s.platform, onChange: s.setPlatformChoice },
        { kind: 'model', heading: t('productWorkspace.shared.model'), ...s.model, onChange: s.model.setChoice },
        { kind: 'language', heading: t('productWorkspace.shared.generationLanguage'), ...s.language, onChange: s.language.setChoice },
        { kind: 'ratio', heading: t('productWorkspace.shared.generateRatio'), ...s.ratio, onChange: s.ratio.setChoice },
      ]}
      table={{
        rows: s.rows.map((row) => ({
          value: row.value,
          caption: row.label,
          extra: (
            <ReferenceSlot
              label={row.label}
              path={s.references[row.value] ?? ''}
              token={s.token}
              product={props.product}
              onChange={(path) => s.setReference(row.value, path)}
            />
          ),
        })),
        itemHeading: t('productWorkspace.shared.materialType'),
        promptHeading: t('productWorkspace.shared.prompt'),
        emptyText: t('productWorkspace.shared.selectMaterialTypeLeft'),
        placeholder: t('productWorkspace.shared.materialPromptPlaceholder'),
      }}
      listHeading={s.list.title || t(record.defaultSectionKey)}
      list={<CandidateChecklist options={s.list.options} selected={s.selection.selected} onToggle={s.selection.toggle} categories={flatList} />}
    />
  )
}

export const MarketingContentDialog = (props: MarketingDialogProps) => <MarketingDialog record={marketingContentRecord} {...props} />
export const MarketingAdDialog = (props: MarketingDialogProps) => <MarketingDialog record={marketingAdRecord} {...props} />
