import { useEffect, useMemo, useRef, useState } from 'react'
import { useTranslation } from 'react-i18next'
import { DirectoryPathField } from '../../shared/forms/DirectoryPathField'
import { optionsForField } from '../../shared/forms/taskFormState'
import type { ProductDefinition, ProductPointsRuleRow } from '../../shared/ipc/types'
import type { InspirationEntry } from './inspirationModel'
import {
  buildImageSetInputs,
  estimatePoints,
  imageSameStyleSpec,
  imageSetFields,
  imageSetFormFields,
  imageSetOpeningState,
  imageSetProductImages,
  imageSetSubmitProblem,
  type ImageSetRow,
  type SameStyleWorkspaceContext,
} from './sameStyle'
import { SameStyleDialogFrame, useSameStyleForm, type SameStyleSession } from './SameStyleDialogFrame'

export interface SameStyleImageSetDialogProps {
  open: boolean
  onOpenChange: (open: boolean) => void
  entry: InspirationEntry | null
  definition: ProductDefinition | null | undefined
  session: SameStyleSession
  pointsRules: readonly ProductPointsRuleRow[]
  workspaceContext?: SameStyleWorkspaceContext
  onTaskCreated?: (rootTaskId: string) => void
}

const formId = 'inspiration-image-set-form'

export function SameStyleImageSetDialog(props: SameStyleImageSetDialogProps) {
  const { t } = useTranslation()
  const { open, onOpenChange, entry, definition, workspaceContext: workspace } = props
  const form = useSameStyleForm({ definition, session: props.session, workspace, onOpenChange, onTaskCreated: props.onTaskCreated })
  const { values, setValues, change } = form
  const [rows, setRows] = useState<ImageSetRow[]>([])
  const selectAllRef = useRef<HTMLInputElement>(null)
  const productImage = workspace?.productImagePath
  const outputDir = workspace?.outputDir

  useEffect(() => {
    if (!open || !definition || !entry) return
    const state = imageSetOpeningState(definition, entry, workspace)
    setValues(state.values)
    setRows(state.rows)
    // eslint-disable-next-line react-hooks/exhaustive-deps -- the workspace record is rebuilt by its owner on every render; its paths are what matter
  }, [open, definition, entry, productImage, outputDir])

  const fields = useMemo(() => imageSetFields(definition), [definition])
  const formFields = useMemo(() => imageSetFormFields(fields, workspace !== undefined), [fields, workspace])
  const folderField = workspace ? undefined : fields.find((field) => field.key === 'output_dir')
  const ratioOptions = definition ? optionsForField(definition, 'image_ratio') : []
  const selectedCount = rows.filter((row) => row.selected).length
  const units = imageSetProductImages(values, workspace).length * selectedCount
  const estimate = definition ? estimatePoints(props.pointsRules, definition, values, units) : { perTask: 0, units, total: 0 }

  useEffect(() => {
    if (selectAllRef.current) selectAllRef.current.indeterminate = selectedCount > 0 && selectedCount < rows.length
  }, [selectedCount, rows.length])

  const updateRow = (index: number, patch: Partial<ImageSetRow>) =>
    setRows((current) => current.map((row) => (row.index === index ? { ...row, ...patch } : row)))

  const submit = () =>
    void form.submit(
      (context) => imageSetSubmitProblem(definition, values, rows, estimate, context),
      definition && entry ? () => buildImageSetInputs(definition, entry.name ?? '', values, rows, workspace, t) : null,
      {
        productType: imageSameStyleSpec.productType,
        notReadyKey: imageSameStyleSpec.keys.notReady,
        typeLabelKey: 'inspirationPage.imageSetSameStyle',
        tasksCreatedKey: 'inspirationPage.imageSetTasksCreated',
        taskCreatedKey: 'inspirationPage.imageSetTaskCreated',
      },
    )

  return (
    <SameStyleDialogFrame
      open={open}
      onOpenChange={onOpenChange}
      title={t('inspirationPage.imageSetSameStyleTitle')}
      heading={<p className="hint">{t('inspirationPage.setNameLabel', { name: entry?.name ?? '' })}</p>}
      form={form}
      fields={definition ? formFields : null}
      formId={formId}
      missingFormText={t('inspirationPage.imageSameStyleConfigMissingSync')}
      estimate={estimate}
      onSubmit={submit}
    >
      <div className="image-set-entries">
        <label className="choice image-set-heading">
          <input
            ref={selectAllRef}
            type="checkbox"
            checked={rows.length > 0 && selectedCount === rows.length}
            onChange={(event) => setRows((current) => current.map((row) => ({ ...row, selected: event.target.checked })))}
          />
          {t('inspirationPage.entryListTitle')}
        </label>
        {rows.map((row) => {
          const caption = t('inspirationPage.imageIndex', { index: row.index })
          return (
            <div key={row.index} className="image-set-entry" data-entry={row.index}>
              <label className="choice">
                <input type="checkbox" checked={row.selected} onChange={(event) => updateRow(row.index, { selected: event.target.checked })} />
                {caption}
              </label>
              <img className="image-set-thumb" src={row.mediaUrl} alt={caption} loading="lazy" />
              <div className="image-set-controls">
                <select
                  className="input"
                  aria-label={t('inspirationPage.ratioPlaceholder')}
                  disabled={!row.selected}
                  value={row.imageRatio}
                  onChange={(event) => updateRow(row.index, { imageRatio: event.target.value })}
                >
                  <option value="" disabled>
                    {t('inspirationPage.ratioPlaceholder')}
                  </option>
                  {ratioOptions.map((option) => (
                    <option key={option.value} value={option.value}>
                      {option.label}
                    </option>
                  ))}
                </select>
                <textarea
                  className="input"
                  rows={3}
                  aria-label={caption}
                  placeholder={t('inspirationPage.promptPlaceholder')}
                  disabled={!row.selected}
                  value={row.prompt}
                  onChange={(event) => updateRow(row.index, { prompt: event.target.value })}
                />
              </div>
            </div>
          )
        })}
      </div>
      {folderField && (
        <div className="form-field">
          <span className="field-label">
            {folderField.label}
            {folderField.required && <span className="required-mark">*</span>}
          </span>
          <DirectoryPathField
            fieldKey={folderField.key}
            label={folderField.label}
            required={folderField.required}
            placeholder={folderField.placeholder ?? undefined}
            value={typeof values[folderField.key] === 'string' ? (values[folderField.key] as string) : ''}
            onlyCustomDirectory={folderField.onlyCustomDirectory === true}
            onChange={(value) => change(folderField.key, value)}
            onPickDirectory={(key) => void form.pickDirectory(key)}
          />
        </div>
      )}
    </SameStyleDialogFrame>
  )
}
