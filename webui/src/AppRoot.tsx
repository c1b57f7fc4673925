import { BrowserRouter } from 'react-router-dom'
import { Toaster } from 'sonner'
import App from './App'
import { FileChooserHost } from './shared/fileChooser/FileChooserDialog'

// The router follows the page's own address, so a typed or reloaded address
// reaches the routes, and the address shown is always the page's.
export function AppRoot() {
  return (
    <BrowserRouter>
      <App />
      <FileChooserHost />
      <Toaster position="top-center" richColors />
    </BrowserRouter>
  )
}
