// Fields the source-video dialogs share: the video with its hint, the detail
// pictures, the extra prompt, required headings and selects, and the cover
// shown while the page runs a dialog's flow.
import type { ReactNode } from 'react'
import { useTranslation } from 'react-i18next'
import type { FormOption } from '../../../../../shared/forms/taskFormState'
import { DefinitionSelect, ExtraPictures } from '../FeatureDialogFrame'
import type { WorkspaceProduct } from '../../../workspaceProduct'
import { LocalVideoSelect } from './LocalVideoSelect'

export interface SourceVideoFieldProps {
  value: string
  onChange: (value: string) => void
  token: string
  product: WorkspaceProduct
  disabled?: boolean
}

export function SourceVideoField({ value, onChange, token, product, disabled }: SourceVideoFieldProps) {
  const { t } = useTranslation()
  return (
    <section className="feature-dialog-section">
      <h3>
        <Required text={t('productWorkspace.videoDialogs.videoSelection')} />
      </h3>
      <p className="video-dialog-hint">{t('productWorkspace.shared.videoConstraintsDefault')}</p>
      <LocalVideoSelect
        value={value}
        onChange={onChange}
        previewVersion={product.updatedAt}
        accessToken={token}
        productId={product.id}
        productDirPath={product.productDirPath}
        disabled={disabled}
      />
    </section>
  )
}

export interface DetailPicturesProps {
  details: { paths: string[]; add: (paths: string[]) => void; remove: (path: string) => void }
  token: string
  product: WorkspaceProduct
  // The buttons' labels; "Remove reference" and "Add detail reference image" unless given.
  removeLabelKey?: string
  addLabelKey?: string
  addDisabled?: boolean
  removeDisabled?: boolean
}

export function DetailPictures({
  details,
  removeLabelKey = 'productWorkspace.shared.removeReference',
  addLabelKey = 'productWorkspace.videoDialogs.addDetailReference',
  ...rest
}: DetailPicturesProps) {
  return (
    <ExtraPictures
      paths={details.paths}
      onAdd={details.add}
      onRemove={details.remove}
      removeLabelKey={removeLabelKey}
      addLabelKey={addLabelKey}
      {...rest}
    />
  )
}

export interface ExtraPromptFieldProps {
  value: string
  onChange: (value: string) => void
  placeholder: string
  disabled?: boolean
}

export function ExtraPromptField({ value, onChange, placeholder, disabled }: ExtraPromptFieldProps) {
  const { t } = useTranslation()
  return (
    <section className="feature-dialog-section">
      <h3>{t('productWorkspace.shared.extraPrompt')}</h3>
      <textarea
        className="input"
        rows={4}
        value={value}
        disabled={disabled}
        placeholder={placeholder}
        onChange={(event) => onChange(event.target.value)}
      />
    </section>
  )
}

// A field's heading with the mark of a required input.
export function Required({ text }: { text: ReactNode }) {
  return (
    <span>
      {text} <span aria-hidden>*</span>
    </span>
  )
}

export interface RequiredSelectProps {
  heading: string
  select: { options: FormOption[]; value: string; setChoice: (value: string) => void }
  placeholder: string
  emptyPlaceholder: string
  disabled?: boolean
}

export function RequiredSelect({ heading, select, placeholder, emptyPlaceholder, disabled }: RequiredSelectProps) {
  return (
    <DefinitionSelect
      heading={<Required text={heading} />}
      options={select.options}
      value={select.value}
      placeholder={placeholder}
      emptyPlaceholder={emptyPlaceholder}
      onChange={select.setChoice}
      disabled={disabled}
    />
  )
}

type Select = RequiredSelectProps['select']

// The row of the resolution and aspect-ratio selects.
export function ResolutionAndRatio({ resolution, ratio, disabled }: { resolution: Select; ratio: Select; disabled?: boolean }) {
  const { t } = useTranslation()
  const k = (key: string) => t(`productWorkspace.videoDialogs.${key}`)
  return (
    <div className="feature-dialog-row">
      <RequiredSelect heading={k('resolution')} select={resolution} placeholder={k('selectResolution')} emptyPlaceholder={k('noOptions')} disabled={disabled} />
      <RequiredSelect heading={k('aspectRatio')} select={ratio} placeholder={k('selectAspectRatio')} emptyPlaceholder={k('noOptions')} disabled={disabled} />
    </div>
  )
}

// The hint that names the two tasks of a dialog's flow in their order.
export function FlowHint({ step1Key, step2Key }: { step1Key: string; step2Key: string }) {
  const { t } = useTranslation()
  return <p className="video-dialog-hint">{t('productWorkspace.shared.flowHintTwoStep', { step1: t(step1Key), step2: t(step2Key) })}</p>
}

// What covers a dialog while the page runs its flow.
export function FlowOverlay({ text }: { text: string }) {
  return (
    <>
      <span className="spinner" aria-hidden />
      <span>{text}</span>
    </>
  )
}
