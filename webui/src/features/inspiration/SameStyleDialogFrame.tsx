import { useState, type ReactNode } from 'react'
import { useTranslation } from 'react-i18next'
import { toast } from 'sonner'
import { TaskForm } from '../../shared/forms/TaskForm'
import { updateDependentSelects, type FormValues } from '../../shared/forms/taskFormState'
import { ipc } from '../../shared/ipc'
import type { JsonObject, ProductDefinition, TaskFormField } from '../../shared/ipc/types'
import { DialogActions, DialogFrame } from '../../shared/ui/DialogFrame'
import type { AuthSession } from '../auth/session'
import { problemText, submitSameStyle, type SameStyleSubmit } from './createSameStyleTasks'
import { PointsEstimateLine } from './PointsEstimateLine'
import type { PointsEstimate, Problem, SameStyleWorkspaceContext } from './sameStyle'

export type SameStyleSession = Pick<AuthSession, 'accessToken' | 'pointsBalance'> | null | undefined

// What the checks before a submit read besides the form.
export interface SubmitContext {
  token: string
  balance: number
  workspace?: SameStyleWorkspaceContext
}

// The texts and product of one kind of same-style submit.
export type SameStyleKind = Pick<SameStyleSubmit, 'productType' | 'notReadyKey' | 'typeLabelKey' | 'tasksCreatedKey' | 'taskCreatedKey'>

export interface SameStyleFormOptions {
  definition: ProductDefinition | null | undefined
  session: SameStyleSession
  workspace?: SameStyleWorkspaceContext
  onOpenChange: (open: boolean) => void
  onTaskCreated?: (rootTaskId: string) => void
}

// The form values of a same-style dialog and its submit: one at a time, the
// checks first, then readiness and creation.
export function useSameStyleForm({ definition, session, workspace, onOpenChange, onTaskCreated }: SameStyleFormOptions) {
  const { t } = useTranslation()
  const [values, setValues] = useState<FormValues>({})
  const [submitting, setSubmitting] = useState(false)

  function change(key: string, value: unknown) {
    setValues((current) => updateDependentSelects(definition?.form.fields ?? [], current, key, value))
  }

  async function pickDirectory(key: string) {
    try {
      const picked = await ipc.openFileDialog({ directory: true, multiple: false })
      if (typeof picked === 'string' && picked) change(key, picked)
    } catch {
      toast.error(t('inspirationPage.pickDirectoryFailed'))
    }
  }

  async function submit(problemOf: (context: SubmitContext) => Problem | undefined, inputsOf: (() => JsonObject[]) | null, kind: SameStyleKind) {
    if (submitting) return
    const token = (session?.accessToken ?? '').trim()
    const problem = problemOf({ token, balance: session?.pointsBalance ?? 0, workspace })
    if (problem) {
      toast.error(problemText(problem, t))
      return
    }
    if (!inputsOf) return
    setSubmitting(true)
    await submitSameStyle(inputsOf, { ...kind, token, workspace, onTaskCreated, close: () => onOpenChange(false), t })
    setSubmitting(false)
  }

  return { values, setValues, change, pickDirectory, submitting, submit }
}

export type SameStyleForm = ReturnType<typeof useSameStyleForm>

export interface SameStyleDialogFrameProps {
  open: boolean
  onOpenChange: (open: boolean) => void
  title: string
  form: SameStyleForm
  // The task form, or the text shown while the product's form is missing.
  fields: readonly TaskFormField[] | null
  formId: string
  missingFormText: string
  estimate: PointsEstimate
  onSubmit: () => void
  // Above the task form.
  heading?: ReactNode
  // Below the task form.
  children?: ReactNode
}

// The frame both same-style dialogs share: title, task form, points line and actions.
export function SameStyleDialogFrame(props: SameStyleDialogFrameProps) {
  const { t } = useTranslation()
  const { form, fields, onSubmit } = props
  return (
    <DialogFrame open={props.open} onOpenChange={props.onOpenChange} title={props.title} className="same-style-dialog">
      {props.heading}
      {fields ? (
        <TaskForm
          fields={fields}
          formId={props.formId}
          formValues={form.values}
          onChangeField={form.change}
          onPickFile={() => undefined}
          onPickDirectory={(key) => void form.pickDirectory(key)}
          onSubmit={onSubmit}
        />
      ) : (
        <p className="error-text">{props.missingFormText}</p>
      )}
      {props.children}
      <PointsEstimateLine estimate={props.estimate} />
      <DialogActions closeLabel={t('common.cancel')}>
        <button type="button" className="button button-primary" disabled={fields === null || form.submitting} onClick={onSubmit}>
          {form.submitting ? t('inspirationPage.submitting') : t('inspirationPage.createTask')}
        </button>
      </DialogActions>
    </DialogFrame>
  )
}
