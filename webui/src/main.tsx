import { StrictMode } from 'react'
import { createRoot } from 'react-dom/client'
import { I18nextProvider } from 'react-i18next'
import { MemoryRouter } from 'react-router-dom'
import { AppRoot } from './AppRoot'
import { startDiagnostics } from './shared/diagnostics/diagnostics'
import { i18n } from './shared/i18n/instance'
import { markPlatform } from './shared/platform'
import { initTheme } from './shared/theme/theme'
import './styles/theme.css'
import './styles/screens.css'

startDiagnostics()
markPlatform()
initTheme('dark')

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <I18nextProvider i18n={i18n}>
      <MemoryRouter>
        <AppRoot />
      </MemoryRouter>
    </I18nextProvider>
  </StrictMode>,
)
