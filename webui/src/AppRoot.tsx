import { Toaster } from 'sonner'
import App from './App'
import { FileChooserHost } from './shared/fileChooser/FileChooserDialog'

export function AppRoot() {
  return (
    <>
      <App />
      <FileChooserHost />
      <Toaster position="top-center" richColors />
    </>
  )
}
