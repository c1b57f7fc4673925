import { useEffect, useRef, useState } from 'react'
import { useTranslation } from 'react-i18next'
import { Toaster } from 'sonner'
import { ipc } from './shared/ipc'
import { syncBackendLocale } from './shared/i18n/syncBackendLocale'

export default function App() {
  const { t } = useTranslation()
  const [version, setVersion] = useState<string | null>(null)
  const localeReported = useRef(false)

  useEffect(() => {
    // Reasserts the UI language to the backend once per start.
    if (!localeReported.current) {
      localeReported.current = true
      syncBackendLocale().catch(() => undefined)
    }
    let active = true
    ipc
      .getAppVersion()
      .then((value) => {
        if (active) setVersion(value)
      })
      .catch(() => {})
    return () => {
      active = false
    }
  }, [])

  return (
    <main className="app">
      <h1>{t('common.appName')}</h1>
      {version && <p data-testid="app-version">v{version}</p>}
      <Toaster theme="dark" position="top-center" richColors />
    </main>
  )
}
