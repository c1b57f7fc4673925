// The "Video selection" section of the source-video dialogs, with its hint,
// the heading of a required field and a required select of a definition.
import type { ReactNode } from 'react'
import { useTranslation } from 'react-i18next'
import type { FormOption } from '../../../shared/forms/taskFormState'
import { DefinitionSelect } from '../dialogs/FeatureDialogFrame'

export function VideoSelection({ children }: { children: ReactNode }) {
  const { t } = useTranslation()
  return (
    <section className="feature-dialog-section">
      <h3>
        <Required text={t('productWorkspace.videoDialogs.videoSelection')} />
      </h3>
      <p className="video-dialog-hint">{t('productWorkspace.shared.videoConstraintsDefault')}</p>
      {children}
    </section>
  )
}

// A field's heading with the mark of a required input.
export function Required({ text }: { text: string }) {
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
