// A row of selects, each with the placeholder texts of its kind.
import { useTranslation } from 'react-i18next'
import type { FormOption } from '../../../../shared/forms/taskFormState'
import { DefinitionSelect } from './FeatureDialogFrame'

const placeholders = {
  platform: ['productWorkspace.shared.selectPlatform', 'productWorkspace.shared.noPlatformOptions'],
  model: ['productWorkspace.shared.selectModel', 'productWorkspace.shared.noModelOptions'],
  language: ['productWorkspace.shared.selectLanguage', 'productWorkspace.shared.noLanguageOptions'],
  ratio: ['productWorkspace.shared.selectRatio', 'productWorkspace.shared.noRatioOptions'],
} as const

export interface DialogSelect {
  kind: keyof typeof placeholders
  heading: string
  options: FormOption[]
  value: string
  onChange: (value: string) => void
}

export function DialogSelects({ selects }: { selects: DialogSelect[] }) {
  const { t } = useTranslation()
  return (
    <div className="feature-dialog-row feature-dialog-selects">
      {selects.map((select) => (
        <DefinitionSelect
          key={select.kind}
          heading={select.heading}
          options={select.options}
          value={select.value}
          placeholder={t(placeholders[select.kind][0])}
          emptyPlaceholder={t(placeholders[select.kind][1])}
          onChange={select.onChange}
        />
      ))}
    </div>
  )
}
