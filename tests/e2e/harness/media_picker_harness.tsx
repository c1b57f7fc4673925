// Hosts the media picker and its add menu the way a feature dialog's field
// does, for browser tests; the field's settings come from the URL query and
// the delivered paths are shown as JSON.
import { useState } from 'react'
import { createRoot } from 'react-dom/client'
import { I18nextProvider } from 'react-i18next'
import { Toaster } from 'sonner'
import '../../../webui/src/styles/theme.css'
import '../../../webui/src/styles/screens.css'
import { MediaSourceAddMenu } from '../../../webui/src/features/workspace/picker/MediaSourceAddMenu'
import { MediaSourcePickerDialog } from '../../../webui/src/features/workspace/picker/MediaSourcePickerDialog'
import { FileChooserHost } from '../../../webui/src/shared/fileChooser/FileChooserDialog'
import { i18n, i18nReady } from '../../../webui/src/shared/i18n/instance'

const query = new URLSearchParams(window.location.search)
const text = (name: string) => query.get(name) ?? ''
const field = {
  accessToken: text('token'),
  productId: text('productId'),
  productDirPath: text('productDir'),
  allowedExtensions: text('ext').split(',').filter(Boolean),
  maxFileSizeBytes: Number(text('maxSize') || 10 * 1024 * 1024),
  keepRemoteMediaUrls: text('keepRemote') === '1',
}
const slots = Number(text('slots') || 5)

function Host() {
  const [open, setOpen] = useState(false)
  const [answer, setAnswer] = useState<string[] | null>(null)
  return (
    <main className="app">
      <button type="button" className="button" onClick={() => setOpen(true)}>
        Open picker
      </button>
      <MediaSourceAddMenu {...field} remainingSlots={slots} variant="reference" onPathsSelected={setAnswer} />
      <MediaSourcePickerDialog {...field} open={open} onOpenChange={setOpen} maxSelectCount={slots} onConfirm={setAnswer} />
      <output data-testid="answer">{answer === null ? '' : JSON.stringify(answer)}</output>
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
