// Hosts the web UI's task form the way a task dialog does, for browser tests:
// a product of the backend's catalog, submitted through the real IPC layer.
import { useEffect, useState } from 'react'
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
import { i18n, i18nReady } from '../../../webui/src/shared/i18n/instance'
import { ipc } from '../../../webui/src/shared/ipc'
import type { ProductDefinition } from '../../../webui/src/shared/ipc/types'

// What the test prepares: the product to show, the session's token and the
// paths the native dialogs would have answered.
interface Given {
  productType: string
  accessToken: string
  image: string
  references: string[]
  files: string[]
}
const given = (window as unknown as { harness: Given }).harness

// The backend fetches the catalog at start; ask until the product is listed.
async function loadProduct(): Promise<ProductDefinition> {
  for (;;) {
    const catalog = await ipc.listProducts()
    const found = catalog.products.find((product) => product.productType === given.productType)
    if (found) return found
    await new Promise((resolve) => setTimeout(resolve, 200))
  }
}

function Loader() {
  const [definition, setDefinition] = useState<ProductDefinition | null>(null)
  useEffect(() => {
    loadProduct().then(setDefinition)
  }, [])
  return definition ? <Host definition={definition} /> : <p>loading</p>
}

function Host({ definition }: { definition: ProductDefinition }) {
  const fields = definition.form.fields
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
      const task = await ipc.createTask(definition.productType, input, given.accessToken)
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

// As the app does: the page renders once its language's catalogue is in.
void i18nReady.then(() =>
  createRoot(document.getElementById('root')!).render(
    <I18nextProvider i18n={i18n}>
      <Loader />
    </I18nextProvider>,
  ),
)
