import { StrictMode } from 'react'
import { createRoot } from 'react-dom/client'
import { I18nextProvider } from 'react-i18next'
import { AppRoot } from './AppRoot'
import { startDiagnostics } from './shared/diagnostics/diagnostics'
import { i18n, i18nReady } from './shared/i18n/instance'
import { markPlatform } from './shared/platform'
import { initTheme } from './shared/theme/theme'
import './styles/theme.css'
import './styles/screens.css'

startDiagnostics()
markPlatform()
initTheme('dark')

// Waits for the language's catalogue so the first screen shows no bare keys; a
// catalogue that fails to load leaves the keys rather than a blank page.
void i18nReady
  .catch(() => undefined)
  .then(() =>
    createRoot(document.getElementById('root')!).render(
      <StrictMode>
        <I18nextProvider i18n={i18n}>
          <AppRoot />
        </I18nextProvider>
      </StrictMode>,
    ),
  )
