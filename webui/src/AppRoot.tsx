import { Toaster } from 'sonner'
import App from './App'

export function AppRoot() {
  return (
    <>
      <App />
      <Toaster position="top-center" richColors />
    </>
  )
}
