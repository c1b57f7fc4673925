// Hosts the web UI's task form the way a task dialog does, for browser tests:
// a product with every field type, submitted through the real IPC layer.
import { useState } from 'react'
import { createRoot } from 'react-dom/client'
import { I18nextProvider } from 'react-i18next'
import { Toaster } from 'sonner'
import { TaskForm } from '../../../webui/src/shared/forms/TaskForm'
import {
  applyOutputPolicyDefaults,
  formValuesToInput,
  initialFormValues,
  updateDependentSelects,
  type FormValues,
} from '../../../webui/src/shared/forms/taskFormState'
import { localizeBackendError } from '../../../webui/src/shared/i18n/backendMessages'
import { i18n } from '../../../webui/src/shared/i18n/instance'
import { ipc } from '../../../webui/src/shared/ipc'
import type { ProductDefinition } from '../../../webui/src/shared/ipc/types'
import product from './every_field_product.json'

// Paths the test prepares: what the native dialogs would have answered.
const given = (window as unknown as { harness: { image: string; references: string[]; files: string[] } }).harness
const definition = product as ProductDefinition
const fields = definition.form.fields

function Host() {
  const [values, setValues] = useState<FormValues>(() => ({
    ...initialFormValues(definition),
    references: given.references,
    files: given.files,
    mask: JSON.stringify({ sourceImage: given.image, maskImage: '' }),
  }))
  const [answer, setAnswer] = useState('')

  async function submit() {
    const input = applyOutputPolicyDefaults(definition, formValuesToInput(fields, values))
    try {
      const task = await ipc.createTask(definition.productType, input, null)
      setAnswer(`created ${task.id}`)
    } catch (error) {
      setAnswer(localizeBackendError(error, 'failed'))
    }
  }

  return (
    <main className="app">
      <TaskForm
        fields={fields}
        formId="task-form"
        formValues={values}
        onChangeField={(key, value) => setValues((v) => updateDependentSelects(fields, v, key, value))}
        onPickFile={(key) => setValues((v) => ({ ...v, [key]: given.image }))}
        onPickDirectory={(key) => setValues((v) => ({ ...v, [key]: '/tmp' }))}
        onSubmit={() => void submit()}
      />
      <button type="submit" form="task-form" className="button button-primary">
        Submit
      </button>
      <output data-testid="answer">{answer}</output>
      <Toaster theme="dark" />
    </main>
  )
}

createRoot(document.getElementById('root')!).render(
  <I18nextProvider i18n={i18n}>
    <Host />
  </I18nextProvider>,
)
