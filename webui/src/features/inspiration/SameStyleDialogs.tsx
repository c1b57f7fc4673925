import * as Dialog from '@radix-ui/react-dialog'
import { useEffect, useMemo, useState } from 'react'
import { useTranslation } from 'react-i18next'
import { toast } from 'sonner'
import { TaskForm } from '../../shared/forms/TaskForm'
import { updateDependentSelects, type FormValues } from '../../shared/forms/taskFormState'
import { ipc } from '../../shared/ipc'
import type { ProductDefinition, ProductPointsRuleRow } from '../../shared/ipc/types'
import type { AuthSession } from '../auth/session'
import { problemText, submitSameStyle } from './createSameStyleTasks'
import type { SameStyleReferenceItem } from './inspirationModel'
import { PointsEstimateLine } from './PointsEstimateLine'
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

export interface SameStyleDialogProps {
  open: boolean
  onOpenChange: (open: boolean) => void
  referenceItem: SameStyleReferenceItem | null
  definition: ProductDefinition | null | undefined
  session: Pick<AuthSession, 'accessToken' | 'pointsBalance'> | null | undefined
  pointsRules: readonly ProductPointsRuleRow[]
  presetConfig?: string | null
  workspaceContext?: SameStyleWorkspaceContext
  onTaskCreated?: (rootTaskId: string) => void
}

export const sessionToken = (session: SameStyleDialogProps['session']) => (session?.accessToken ?? '').trim()
export const sessionBalance = (session: SameStyleDialogProps['session']) => session?.pointsBalance ?? 0

// Asks for a folder and hands its path to `store`.
export async function pickDirectoryInto(store: (path: string) => void, failure: () => void) {
  try {
    const picked = await ipc.openFileDialog({ directory: true, multiple: false })
    if (typeof picked === 'string' && picked) store(picked)
  } catch {
    failure()
  }
}

function SingleSameStyleDialog({ spec, ...props }: SameStyleDialogProps & { spec: SameStyleKindSpec }) {
  const { t } = useTranslation()
  const { open, onOpenChange, referenceItem: item, definition, presetConfig, workspaceContext: workspace } = props
  const [values, setValues] = useState<FormValues>({})
  const [submitting, setSubmitting] = useState(false)
  const productImage = workspace?.productImagePath
  const outputDir = workspace?.outputDir

  useEffect(() => {
    if (!open || !definition) return
    setValues(singleOpeningValues(spec, definition, item, presetConfig, workspace))
    // The workspace record is rebuilt by its owner on every render; its paths are what matter.
  }, [open, spec, definition, item, presetConfig, productImage, outputDir])

  const fields = useMemo(() => pickFields(definition, spec.fieldKeys), [definition, spec])
  const shown = useMemo(() => shownSingleFields(fields, workspace !== undefined), [fields, workspace])
  const estimate = definition
    ? estimatePoints(props.pointsRules, definition, values, singleUnits(definition, values, workspace !== undefined))
    : { perTask: 0, units: 1, total: 0 }

  function change(key: string, value: unknown) {
    setValues((current) => updateDependentSelects(definition?.form.fields ?? [], current, key, value))
  }

  async function submit() {
    if (submitting) return
    const token = sessionToken(props.session)
    const context = { token, balance: sessionBalance(props.session), workspace }
    const problem = singleSubmitProblem(spec, definition, item, values, estimate, context)
    if (problem) {
      toast.error(problemText(problem, t))
      return
    }
    if (!definition || !item) return
    setSubmitting(true)
    await submitSameStyle(
      () => {
        const submission = buildSingleSubmission(spec, definition, item, values, workspace, t)
        return submission.kind === 'group' ? submission.inputs : [submission.input]
      },
      {
        productType: spec.productType,
        notReadyKey: spec.keys.notReady,
        token,
        workspace,
        typeLabelKey: spec.keys.title,
        tasksCreatedKey: spec.keys.tasksCreated,
        taskCreatedKey: spec.keys.taskCreated,
        onTaskCreated: props.onTaskCreated,
        close: () => onOpenChange(false),
        t,
      },
    )
    setSubmitting(false)
  }

  return (
    <Dialog.Root open={open} onOpenChange={onOpenChange}>
      <Dialog.Portal>
        <Dialog.Overlay className="dialog-overlay" />
        <Dialog.Content className="dialog same-style-dialog" aria-describedby={undefined}>
          <Dialog.Title className="dialog-title">{t(spec.keys.title)}</Dialog.Title>
          {definition ? (
            <TaskForm
              fields={shown}
              formId={spec.formId}
              formValues={values}
              onChangeField={change}
              onPickFile={() => undefined}
              onPickDirectory={(key) =>
                void pickDirectoryInto(
                  (path) => change(key, path),
                  () => toast.error(t('inspirationPage.pickDirectoryFailed')),
                )
              }
              onSubmit={() => void submit()}
            />
          ) : (
            <p className="error-text">{t(spec.keys.configMissingSync)}</p>
          )}
          <PointsEstimateLine estimate={estimate} />
          <SameStyleActions canSubmit={definition != null} submitting={submitting} onSubmit={() => void submit()} />
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  )
}

export function SameStyleImageDialog(props: SameStyleDialogProps) {
  return <SingleSameStyleDialog spec={imageSameStyleSpec} {...props} />
}

export function SameStyleVideoDialog(props: SameStyleDialogProps) {
  return <SingleSameStyleDialog spec={videoSameStyleSpec} {...props} />
}

export function SameStyleActions(props: { canSubmit: boolean; submitting: boolean; onSubmit: () => void }) {
  const { t } = useTranslation()
  return (
    <div className="dialog-actions">
      <Dialog.Close asChild>
        <button type="button" className="button">
          {t('common.cancel')}
        </button>
      </Dialog.Close>
      <button type="button" className="button button-primary" disabled={!props.canSubmit || props.submitting} onClick={props.onSubmit}>
        {props.submitting ? t('inspirationPage.submitting') : t('inspirationPage.createTask')}
      </button>
    </div>
  )
}

// The names the asset library knows them by.
export { SameStyleImageDialog as ImageSameStyleDialog, SameStyleVideoDialog as VideoSameStyleDialog }
