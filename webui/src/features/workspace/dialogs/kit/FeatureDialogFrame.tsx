// The frame of a feature dialog: a title row with the product picture's
// thumbnail, the dialog's columns and the submit row with its points.
import { ChevronDown, ChevronRight, Coins, X } from 'lucide-react'
import type { ReactNode } from 'react'
import { useTranslation } from 'react-i18next'
import type { FormOption } from '../../../../shared/forms/taskFormState'
import { extraImageExtensions, extraImageMaxFileSize, type ProductOption } from '../../../../shared/features/vocabulary'
import { toAssetUrl } from '../../../../shared/ipc/transport'
import { maxExtraProductImages } from '../../../../shared/points/cloudInputs'
import { DialogFrame } from '../../../../shared/ui/DialogFrame'
import { MediaSourceAddMenu } from '../../picker/MediaSourceAddMenu'
import type { WorkspaceProduct } from '../../workspaceProduct'
import type { useCategoryGroups } from './productOptions'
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
  // The submit row; a dialog with its own create buttons leaves it out. The
  // estimate may be a text while it is unknown.
  points?: number | string
  canSubmit?: boolean
  submitting?: boolean
  onSubmit?: () => void
  className?: string
  // The button's caption while submitting, shown with a spinner.
  submittingLabel?: string
  submitTitle?: string
  // Covers the dialog, e.g. while the page runs the dialog's flow.
  overlay?: ReactNode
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
      {p.onSubmit && (
        <div className="feature-dialog-submit">
          <span className="feature-dialog-points" data-testid="feature-points">
            <Coins size={14} aria-hidden />
            {p.points}
          </span>
          <button
            type="button"
            className="button button-primary"
            title={p.submitTitle}
            disabled={!p.canSubmit || p.submitting}
            onClick={p.onSubmit}
          >
            {p.submitting && p.submittingLabel ? (
              <>
                <span className="spinner" aria-hidden />
                {p.submittingLabel}
              </>
            ) : (
              t(p.submitting ? 'productWorkspace.shared.submitting' : 'productWorkspace.shared.startGenerate')
            )}
          </button>
        </div>
      )}
      {p.overlay && <div className="feature-dialog-overlay">{p.overlay}</div>}
    </DialogFrame>
  )
}

export interface ExtraPicturesProps {
  paths: string[]
  onAdd: (paths: string[]) => void
  onRemove: (path: string) => void
  token: string
  product: WorkspaceProduct
  // A row of another size or purpose: its limit and heading.
  limit?: number
  heading?: ReactNode
  // Translation keys of the remove and add buttons' labels.
  removeLabelKey?: string
  addLabelKey?: string
  addDisabled?: boolean
  removeDisabled?: boolean
}

// Up to `limit` (3 unless given) extra product pictures, each removable, and
// the "+" while room is left.
export function ExtraPictures({
  paths,
  onAdd,
  onRemove,
  token,
  product,
  removeLabelKey = 'productWorkspace.shared.deleteExtraImage',
  addLabelKey = 'productWorkspace.shared.selectExtraImage',
  addDisabled = false,
  removeDisabled = false,
  limit = maxExtraProductImages,
  heading,
}: ExtraPicturesProps) {
  const { t } = useTranslation()
  return (
    <section className="feature-dialog-section">
      <h3>{heading ?? t('productWorkspace.shared.extraProductDetails')}</h3>
      <div className="feature-dialog-thumbs">
        {paths.map((path) => (
          <span key={path} className="feature-dialog-thumb-slot">
            <img src={pictureUrl(path, product.updatedAt)} alt="" />
            <button
              type="button"
              className="icon-button"
              aria-label={t(removeLabelKey)}
              disabled={removeDisabled}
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
            ariaLabel={t(addLabelKey)}
            disabled={addDisabled}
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
  disabled?: boolean
}

// A select of the definition's options; disabled with its empty text when there are none.
export function DefinitionSelect({ heading, options, value, placeholder, emptyPlaceholder, onChange, disabled = false }: DefinitionSelectProps) {
  return (
    <label>
      <span>{heading}</span>
      <select className="input" value={value} disabled={disabled || options.length === 0} onChange={(event) => onChange(event.target.value)}>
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

const selectTexts = {
  platform: ['productWorkspace.shared.selectPlatform', 'productWorkspace.shared.noPlatformOptions'],
  model: ['productWorkspace.shared.selectModel', 'productWorkspace.shared.noModelOptions'],
  language: ['productWorkspace.shared.selectLanguage', 'productWorkspace.shared.noLanguageOptions'],
  ratio: ['productWorkspace.shared.selectRatio', 'productWorkspace.shared.noRatioOptions'],
} as const

export interface ChoiceSelect {
  options: FormOption[]
  value: string
  setChoice: (value: string) => void
}

// A definition select with the placeholders of its kind.
export function FrameSelect({ kind, heading, select }: { kind: keyof typeof selectTexts; heading: string; select: ChoiceSelect }) {
  const { t } = useTranslation()
  const [placeholder, empty] = selectTexts[kind]
  return (
    <DefinitionSelect
      heading={heading}
      options={select.options}
      value={select.value}
      placeholder={t(placeholder)}
      emptyPlaceholder={t(empty)}
      onChange={select.setChoice}
    />
  )
}

export interface ReferencePictureProps {
  // The chosen picture; empty shows the "+" that picks one.
  path: string
  // The item the reference belongs to, for the labels.
  label: string
  onPick: (path: string) => void
  onClear: () => void
  token: string
  product: WorkspaceProduct
  addLabel?: string
  title?: string
  disabled?: boolean
}

// One reference picture: a small preview with its clear button, else the add menu.
export function ReferencePicture({ path, label, onPick, onClear, token, product, addLabel, title, disabled }: ReferencePictureProps) {
  const { t } = useTranslation()
  if (path) {
    return (
      <span className="feature-dialog-reference" title={title}>
        <img src={pictureUrl(path, product.updatedAt)} alt={t('productWorkspace.shared.referenceImageAlt', { label })} />
        <button type="button" className="icon-button" aria-label={t('productWorkspace.shared.removeReference')} onClick={onClear}>
          <X size={12} aria-hidden />
        </button>
      </span>
    )
  }
  return (
    <span className="feature-dialog-reference" title={title}>
      <MediaSourceAddMenu
        accessToken={token}
        productId={product.id}
        productDirPath={product.productDirPath}
        allowedExtensions={extraImageExtensions}
        maxFileSizeBytes={extraImageMaxFileSize}
        remainingSlots={1}
        disabled={disabled}
        ariaLabel={addLabel}
        variant="reference"
        keepRemoteMediaUrls
        onPathsSelected={(paths) => {
          const first = (paths[0] ?? '').trim()
          if (first) onPick(first)
        }}
      />
    </span>
  )
}
