// The prompts of the selected items: the button for all of them, then one
// row each with its caption, its own "Generate prompt" button and its box.
import type { ReactNode } from 'react'
import { useTranslation } from 'react-i18next'
import type { useItemPrompts } from './useItemGroup'

export interface PromptRow {
  value: string
  caption: string
  // Shown as the caption's tooltip.
  title?: string
  // Extra content under the caption (a reference slot).
  extra?: ReactNode
}

export interface PromptTableProps {
  rows: PromptRow[]
  itemHeading: string
  promptHeading: string
  emptyText: string
  placeholder: string
  state: ReturnType<typeof useItemPrompts>
  token: string
  canGenerateAll: boolean
  onGenerateAll: () => void
  onGenerate: (value: string) => void
}

export function PromptTable(p: PromptTableProps) {
  const { t } = useTranslation()
  const { prompts, generating, generatingAll } = p.state
  const batch = (
    <div>
      <button type="button" className="button" disabled={!p.canGenerateAll} onClick={p.onGenerateAll}>
        {t(generatingAll ? 'productWorkspace.shared.generating' : 'productWorkspace.shared.generatePrompt')}
      </button>
    </div>
  )
  if (p.rows.length === 0) {
    return (
      <>
        {batch}
        <p className="feature-dialog-hint">{p.emptyText}</p>
      </>
    )
  }
  return (
    <>
      {batch}
      <table className="feature-dialog-prompts">
      <thead>
        <tr>
          <th>{p.itemHeading}</th>
          <th>{p.promptHeading}</th>
        </tr>
      </thead>
      <tbody>
        {p.rows.map((row) => (
          <tr key={row.value}>
            <td>
              <span title={row.title}>{row.caption}</span>
              {row.extra}
            </td>
            <td>
              <button
                type="button"
                className="button"
                aria-label={t('productWorkspace.shared.generatePromptForType', { label: row.caption })}
                disabled={p.token === '' || generatingAll || generating.has(row.value)}
                onClick={() => p.onGenerate(row.value)}
              >
                {t(generating.has(row.value) ? 'productWorkspace.shared.generating' : 'productWorkspace.shared.generatePrompt')}
              </button>
              <textarea
                className="input"
                rows={3}
                value={prompts[row.value] ?? ''}
                placeholder={p.placeholder}
                onChange={(event) => p.state.setPrompt(row.value, event.target.value)}
              />
            </td>
          </tr>
        ))}
      </tbody>
      </table>
    </>
  )
}
