// The frame of a feature dialog: a title row with the product picture's
// thumbnail, the dialog's columns and the submit row with its points.
import { ChevronDown, ChevronRight, Coins, X } from 'lucide-react'
import type { ReactNode } from 'react'
import { useTranslation } from 'react-i18next'
import type { FormOption } from '../../../shared/forms/taskFormState'
import { extraImageExtensions, extraImageMaxFileSize, type ProductOption } from '../../../shared/features/vocabulary'
import { toAssetUrl } from '../../../shared/ipc/transport'
import { maxExtraProductImages } from '../../../shared/points/cloudInputs'
import { DialogFrame } from '../../../shared/ui/DialogFrame'
import { MediaSourceAddMenu } from '../picker/MediaSourceAddMenu'
import type { WorkspaceProduct } from '../workspaceProduct'
import type { useCategoryGroups } from './useFeatureFrame'
import './featureDialogs.css'

// The address of a local picture, versioned so that a changed file shows anew.
export function pictureUrl(path: string, version: string): string {
  const url = toAssetUrl(path)
  if (!version || /^https?:\/\//i.test(path)) return url
  return `${url}${url.includes('?') ? '&' : '?'}v=${encodeURIComponent(version)}`
}

export interface FeatureDialogFrameProps {
  open: boolean
  onOpenChange: (open: boolean) => void
  title: string
  // The effective product picture; empty shows "No image".
  picture: string
  pictureVersion: string
  // The inputs column; `aside` is the second column when the dialog has one.
  children: ReactNode
  aside?: ReactNode
  points: number
  canSubmit: boolean
  submitting: boolean
  onSubmit: () => void
  className?: string
}

export function FeatureDialogFrame(p: FeatureDialogFrameProps) {
  const { t } = useTranslation()
  const title = (
    <span className="feature-dialog-heading">
      {p.picture ? (
        <img className="feature-dialog-thumb" src={pictureUrl(p.picture, p.pictureVersion)} alt="" />
      ) : (
        <span className="feature-dialog-thumb feature-dialog-no-image">{t('productWorkspace.shared.noImage')}</span>
      )}
      <span>{p.title}</span>
    </span>
  )
  return (
    <DialogFrame
      open={p.open}
      onOpenChange={p.onOpenChange}
      title={title}
      closeLabel={t('productWorkspace.featureDialog.close')}
      className={p.className ? `feature-dialog ${p.className}` : 'feature-dialog'}
    >
      <div className={p.aside ? 'feature-dialog-columns' : 'feature-dialog-column'}>
        <div className="feature-dialog-main">{p.children}</div>
        {p.aside && <div className="feature-dialog-aside">{p.aside}</div>}
      </div>
      <div className="feature-dialog-submit">
        <span className="feature-dialog-points" data-testid="feature-points">
          <Coins size={14} aria-hidden />
          {p.points}
        </span>
        <button type="button" className="button button-primary" disabled={!p.canSubmit || p.submitting} onClick={p.onSubmit}>
          {t(p.submitting ? 'productWorkspace.shared.submitting' : 'productWorkspace.shared.startGenerate')}
        </button>
      </div>
    </DialogFrame>
  )
}

export interface ExtraPicturesProps {
  paths: string[]
  onAdd: (paths: string[]) => void
  onRemove: (path: string) => void
  token: string
  product: WorkspaceProduct
  // A row of another size or purpose: its limit, heading and button labels.
  limit?: number
  heading?: ReactNode
  removeLabel?: string
  addLabel?: string
}

// Up to 3 extra product pictures, each removable, and the "+" while room is left.
export function ExtraPictures({ paths, onAdd, onRemove, token, product, ...o }: ExtraPicturesProps) {
  const { t } = useTranslation()
  const limit = o.limit ?? maxExtraProductImages
  return (
    <section className="feature-dialog-section">
      <h3>{o.heading ?? t('productWorkspace.shared.extraProductDetails')}</h3>
      <div className="feature-dialog-thumbs">
        {paths.map((path) => (
          <span key={path} className="feature-dialog-thumb-slot">
            <img src={pictureUrl(path, product.updatedAt)} alt="" />
            <button
              type="button"
              className="icon-button"
              aria-label={o.removeLabel ?? t('productWorkspace.shared.deleteExtraImage')}
              onClick={() => onRemove(path)}
            >
              <X size={12} aria-hidden />
            </button>
          </span>
        ))}
        {paths.length < limit && (
          <MediaSourceAddMenu
            accessToken={token}
            productId={product.id}
            productDirPath={product.productDirPath}
            allowedExtensions={extraImageExtensions}
            maxFileSizeBytes={extraImageMaxFileSize}
            remainingSlots={limit - paths.length}
            ariaLabel={o.addLabel ?? t('productWorkspace.shared.selectExtraImage')}
            keepRemoteMediaUrls
            onPathsSelected={onAdd}
          />
        )}
      </div>
    </section>
  )
}

export interface CandidateChecklistProps {
  options: ProductOption[]
  selected: ReadonlySet<string>
  onToggle: (value: string) => void
  categories: ReturnType<typeof useCategoryGroups>
}

function Candidates({ options, selected, onToggle }: Pick<CandidateChecklistProps, 'options' | 'selected' | 'onToggle'>) {
  return (
    <div className="feature-dialog-candidates">
      {options.map((option) => (
        <label key={option.value} className="feature-dialog-candidate">
          <input type="checkbox" checked={selected.has(option.value)} onChange={() => onToggle(option.value)} />
          <span>{option.label}</span>
        </label>
      ))}
    </div>
  )
}

// The candidates: one grid, or collapsible groups when they have categories.
export function CandidateChecklist({ options, selected, onToggle, categories }: CandidateChecklistProps) {
  if (!categories.groups) return <Candidates options={options} selected={selected} onToggle={onToggle} />
  return (
    <div className="feature-dialog-groups">
      {categories.groups.map((group) => {
        const collapsed = categories.collapsed.has(group.category)
        return (
          <div key={group.category} className="feature-dialog-group">
            <button type="button" className="feature-dialog-group-head" aria-expanded={!collapsed} onClick={() => categories.toggle(group.category)}>
              {collapsed ? <ChevronRight size={14} aria-hidden /> : <ChevronDown size={14} aria-hidden />}
              {group.category}
            </button>
            {!collapsed && <Candidates options={group.options} selected={selected} onToggle={onToggle} />}
          </div>
        )
      })}
    </div>
  )
}

interface DefinitionSelectProps {
  heading: ReactNode
  options: FormOption[]
  value: string
  placeholder: string
  emptyPlaceholder: string
  onChange: (value: string) => void
  // Whether it is off; by default while it has no options.
  disabled?: boolean
}

// A select of the definition's options; disabled with its empty text when there are none.
export function DefinitionSelect({ heading, options, value, placeholder, emptyPlaceholder, onChange, disabled }: DefinitionSelectProps) {
  return (
    <label>
      <span>{heading}</span>
      <select className="input" value={value} disabled={disabled ?? options.length === 0} onChange={(event) => onChange(event.target.value)}>
        {options.length === 0 ? (
          <option value="">{emptyPlaceholder}</option>
        ) : (
          <>
            {value === '' && <option value="">{placeholder}</option>}
            {options.map((option) => (
              <option key={option.value} value={option.value}>
                {option.label}
              </option>
            ))}
          </>
        )}
      </select>
    </label>
  )
}
