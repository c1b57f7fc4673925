// A prompt box under its heading, with the button that asks the cloud for it.
import type { ReactNode } from 'react'
import { useTranslation } from 'react-i18next'

// A heading with the required mark.
export const required = (text: string): ReactNode => (
  <>
    {text} <span aria-hidden>*</span>
  </>
)

export interface PromptSectionProps {
  heading: ReactNode
  buttonLabel?: string
  canGenerate: boolean
  generating: boolean
  onGenerate: () => void
  // Shown between the heading and the box.
  note?: ReactNode
  rows: number
  value: string
  placeholder: string
  onChange: (value: string) => void
}

export function PromptSection(p: PromptSectionProps) {
  const { t } = useTranslation()
  return (
    <section className="feature-dialog-section">
      <h3>
        {p.heading}
        <button type="button" className="button" aria-label={p.buttonLabel} disabled={!p.canGenerate} onClick={p.onGenerate}>
          {t(p.generating ? 'productWorkspace.shared.generating' : 'productWorkspace.shared.generatePrompt')}
        </button>
      </h3>
      {p.note}
      <textarea className="input" rows={p.rows} value={p.value} placeholder={p.placeholder} onChange={(event) => p.onChange(event.target.value)} />
    </section>
  )
}
