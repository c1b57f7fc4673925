// The body the scene and model display dialogs share: the frame, the library
// picture section, the model and ratio selects and the extra prompt with its
// "Generate prompt" button.
import type { ReactNode } from 'react'
import { useTranslation } from 'react-i18next'
import type { FormOption } from '../../../../../shared/forms/taskFormState'
import type { WorkspaceProduct } from '../../../workspaceProduct'
import { DefinitionSelect, FeatureDialogFrame } from '../FeatureDialogFrame'
import { LibraryPicturePicker, type LibraryPickerTexts, type LibraryPicturePickerProps } from './LibraryPicturePicker'

interface SelectState {
  options: FormOption[]
  value: string
  setChoice: (value: string) => void
}

// What the dialog's state hook gives the body.
export interface LibraryPictureDialogState {
  picture: string
  points: number
  canSubmit: boolean
  submitting: boolean
  submit: () => Promise<void>
  picker: Omit<LibraryPicturePickerProps, 'fallbackVersion' | 'texts' | 'versioning'>
  model: SelectState
  ratioSelect: SelectState
  extraPrompt: string
  setExtraPrompt: (text: string) => void
  canGeneratePrompt: boolean
  generatingPrompt: boolean
  generatePrompt: () => Promise<void>
}

export interface LibraryPictureDialogBodyProps {
  open: boolean
  onOpenChange: (open: boolean) => void
  product: WorkspaceProduct
  state: LibraryPictureDialogState
  className: string
  // Translation keys of the title, the picture section's heading and the prompt's placeholder.
  titleKey: string
  pickerHeadingKey: string
  promptPlaceholderKey: string
  pickerTexts: LibraryPickerTexts
  versioning?: LibraryPicturePickerProps['versioning']
  // Shown under the picture section's heading.
  pickerNote?: ReactNode
  // A section beside the picture section.
  beside?: ReactNode
  // Marks the select headings with "*".
  requiredSelects?: boolean
}

export function LibraryPictureDialogBody(p: LibraryPictureDialogBodyProps) {
  const { t } = useTranslation()
  const s = p.state
  const pickerSection = (
    <section className="feature-dialog-section">
      <h3>
        {t(p.pickerHeadingKey)} <span aria-hidden>*</span>
      </h3>
      {p.pickerNote}
      <LibraryPicturePicker {...s.picker} fallbackVersion={p.product.updatedAt} versioning={p.versioning} texts={p.pickerTexts} />
    </section>
  )
  const selects: [string, SelectState, string, string][] = [
    ['productWorkspace.shared.model', s.model, 'productWorkspace.shared.selectModel', 'productWorkspace.shared.noModelOptions'],
    ['productWorkspace.shared.ratio', s.ratioSelect, 'productWorkspace.shared.selectRatio', 'productWorkspace.shared.noRatioOptions'],
  ]
  return (
    <FeatureDialogFrame
      open={p.open}
      onOpenChange={p.onOpenChange}
      title={t(p.titleKey)}
      picture={s.picture}
      pictureVersion={p.product.updatedAt}
      points={s.points}
      canSubmit={s.canSubmit}
      submitting={s.submitting}
      onSubmit={() => void s.submit()}
      className={p.className}
    >
      {p.beside ? (
        <div className="library-dialog-pictures">
          {pickerSection}
          {p.beside}
        </div>
      ) : (
        pickerSection
      )}
      <div className="feature-dialog-row">
        {selects.map(([heading, select, placeholder, empty]) => (
          <DefinitionSelect
            key={heading}
            heading={
              <>
                {t(heading)}
                {p.requiredSelects && <span aria-hidden> *</span>}
              </>
            }
            options={select.options}
            value={select.value}
            placeholder={t(placeholder)}
            emptyPlaceholder={t(empty)}
            onChange={select.setChoice}
          />
        ))}
      </div>
      <section className="feature-dialog-section">
        <h3>
          {t('productWorkspace.shared.extraPrompt')}
          <button type="button" className="button" disabled={!s.canGeneratePrompt} onClick={() => void s.generatePrompt()}>
            {t(s.generatingPrompt ? 'productWorkspace.shared.generating' : 'productWorkspace.shared.generatePrompt')}
          </button>
        </h3>
        <textarea
          className="input"
          rows={5}
          value={s.extraPrompt}
          placeholder={t(p.promptPlaceholderKey)}
          onChange={(event) => s.setExtraPrompt(event.target.value)}
        />
      </section>
    </FeatureDialogFrame>
  )
}
