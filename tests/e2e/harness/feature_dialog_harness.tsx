// Hosts one workspace feature dialog, open, for a library product of the
// served backend, for browser tests: the dialog (`dialog`), the product
// (`productId`), the access token (`token`) and the balance (`balance`) come
// from the URL query; the definition and points rules from the backend's
// catalog. The report of created tasks is shown as JSON.
import { useEffect, useState } from 'react'
import { createRoot } from 'react-dom/client'
import { I18nextProvider } from 'react-i18next'
import { Toaster } from 'sonner'
import '../../../webui/src/styles/theme.css'
import '../../../webui/src/styles/screens.css'
import { MarketingAdDialog, MarketingContentDialog } from '../../../webui/src/features/workspace/dialogs/marketing/MarketingDialog'
import { marketingType } from '../../../webui/src/features/workspace/dialogs/marketing/marketing'
import { firstDefinitions, loadWorkspaceCatalog } from '../../../webui/src/features/workspace/tools/useWorkspaceCatalog'
import { toWorkspaceProduct, type WorkspaceProduct } from '../../../webui/src/features/workspace/workspaceProduct'
import { FileChooserHost } from '../../../webui/src/shared/fileChooser/FileChooserDialog'
import { i18n, i18nReady } from '../../../webui/src/shared/i18n/instance'
import { ipc } from '../../../webui/src/shared/ipc'
import type { ProductDefinition, ProductPointsRuleRow } from '../../../webui/src/shared/ipc/types'
import type { TasksCreated } from '../../../webui/src/shared/tasks/tasksCreated'

const query = new URLSearchParams(window.location.search)
const text = (name: string) => query.get(name) ?? ''
const dialogs = { 'marketing-content': MarketingContentDialog, 'marketing-ad': MarketingAdDialog }
const session = { accessToken: text('token'), pointsBalance: Number(text('balance') || 0) }

interface Loaded {
  product: WorkspaceProduct
  definition: ProductDefinition | null
  pointsRules: ProductPointsRuleRow[]
}

function Host() {
  const [loaded, setLoaded] = useState<Loaded | null>(null)
  const [open, setOpen] = useState(true)
  const [created, setCreated] = useState<TasksCreated | null>(null)
  useEffect(() => {
    void Promise.all([ipc.getLibraryProduct(text('productId')), loadWorkspaceCatalog()]).then(([record, catalog]) => {
      const product = toWorkspaceProduct(record)
      if (!product) return
      const definition = firstDefinitions(catalog?.products ?? []).get(marketingType) ?? null
      setLoaded({ product, definition, pointsRules: catalog?.pointsRules ?? [] })
    })
  }, [])
  const Dialog = dialogs[text('dialog') as keyof typeof dialogs]
  return (
    <main className="app">
      <button type="button" className="button" onClick={() => setOpen(true)}>
        Open dialog
      </button>
      {loaded && Dialog && (
        <Dialog
          open={open}
          onOpenChange={setOpen}
          product={loaded.product}
          session={session}
          marketingAdDefinition={loaded.definition}
          pointsRules={loaded.pointsRules}
          onTasksCreated={(record) => {
            setCreated(record)
            setOpen(false)
          }}
        />
      )}
      <output data-testid="created">{created ? JSON.stringify(created) : ''}</output>
      <FileChooserHost />
      <Toaster theme="dark" />
    </main>
  )
}

void i18nReady.then(() =>
  createRoot(document.getElementById('root')!).render(
    <I18nextProvider i18n={i18n}>
      <Host />
    </I18nextProvider>,
  ),
)
