import { useEffect, useState } from 'react'
import { PRODUCT_NAME } from './brand'
import { invokeShell } from './shared/ipc/transport'

export default function App() {
  const [version, setVersion] = useState<string | null>(null)

  useEffect(() => {
    let active = true
    invokeShell<string>('app_version')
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
      <h1>{PRODUCT_NAME}</h1>
      {version && <p data-testid="app-version">v{version}</p>}
    </main>
  )
}
