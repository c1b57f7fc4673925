import { useEffect, useMemo } from 'react'
import { useTranslation } from 'react-i18next'
import type { ProductDefinition, ProductPointsRuleRow } from '../../shared/ipc/types'
import type { SameStyleReferenceItem } from './inspirationModel'
import {
  buildSingleSubmission,
  estimatePoints,
  imageSameStyleSpec,
  pickFields,
  shownSingleFields,
  singleOpeningValues,
  singleSubmitProblem,
  singleUnits,
  videoSameStyleSpec,
  type SameStyleKindSpec,
  type SameStyleWorkspaceContext,
} from './sameStyle'
import { SameStyleDialogFrame, useSameStyleForm, type SameStyleSession } from './SameStyleDialogFrame'

export interface SameStyleDialogProps {
  open: boolean
  onOpenChange: (open: boolean) => void
  referenceItem: SameStyleReferenceItem | null
  definition: ProductDefinition | null | undefined
  session: SameStyleSession
  pointsRules: readonly ProductPointsRuleRow[]
  presetConfig?: string | null
  workspaceContext?: SameStyleWorkspaceContext
  onTaskCreated?: (rootTaskId: string) => void
}

function SingleSameStyleDialog({ spec, ...props }: SameStyleDialogProps & { spec: SameStyleKindSpec }) {
  const { t } = useTranslation()
  const { open, onOpenChange, referenceItem: item, definition, presetConfig, workspaceContext: workspace } = props
  const form = useSameStyleForm({ definition, session: props.session, workspace, onOpenChange, onTaskCreated: props.onTaskCreated })
  const { values, setValues } = form
  const productImage = workspace?.productImagePath
  const outputDir = workspace?.outputDir

  useEffect(() => {
    if (!open || !definition) return
    setValues(singleOpeningValues(spec, definition, item, presetConfig, workspace))
    // eslint-disable-next-line react-hooks/exhaustive-deps -- the workspace record is rebuilt by its owner on every render; its paths are what matter
  }, [open, spec, definition, item, presetConfig, productImage, outputDir])

  const fields = useMemo(() => pickFields(definition, spec.fieldKeys), [definition, spec])
  const shown = useMemo(() => shownSingleFields(fields, workspace !== undefined), [fields, workspace])
  const estimate = definition
    ? estimatePoints(props.pointsRules, definition, values, singleUnits(definition, values, workspace !== undefined))
    : { perTask: 0, units: 1, total: 0 }

  const submit = () =>
    void form.submit(
      (context) => singleSubmitProblem(spec, definition, item, values, estimate, context),
      definition && item
        ? () => {
            const submission = buildSingleSubmission(spec, definition, item, values, workspace, t)
            return submission.kind === 'group' ? submission.inputs : [submission.input]
          }
        : null,
      {
        productType: spec.productType,
        notReadyKey: spec.keys.notReady,
        typeLabelKey: spec.keys.title,
        tasksCreatedKey: spec.keys.tasksCreated,
        taskCreatedKey: spec.keys.taskCreated,
      },
    )

  return (
    <SameStyleDialogFrame
      open={open}
      onOpenChange={onOpenChange}
      title={t(spec.keys.title)}
      form={form}
      fields={definition ? shown : null}
      formId={spec.formId}
      missingFormText={t(spec.keys.configMissingSync)}
      estimate={estimate}
      onSubmit={submit}
    />
  )
}

export function SameStyleImageDialog(props: SameStyleDialogProps) {
  return <SingleSameStyleDialog spec={imageSameStyleSpec} {...props} />
}

export function SameStyleVideoDialog(props: SameStyleDialogProps) {
  return <SingleSameStyleDialog spec={videoSameStyleSpec} {...props} />
}
