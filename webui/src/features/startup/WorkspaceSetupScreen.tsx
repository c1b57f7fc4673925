import { useState } from 'react'
import { useTranslation } from 'react-i18next'
import { localizeBackendError } from '../../shared/i18n/backendMessages'
import { insideDesktopShell, ipc } from '../../shared/ipc'
import { SetupFrame } from '../../shared/ui/SetupFrame'
import { TypedWorkspaceField } from './TypedWorkspaceField'
import { pickAndSaveWorkspaceDirectory } from './workspaceDirectory'

export function WorkspaceSetupScreen({ onStored }: { onStored: (path: string) => void }) {
  const { t } = useTranslation()
  const [busy, setBusy] = useState(false)
  const [error, setError] = useState<string | null>(null)
  const [typedPath, setTypedPath] = useState('')
  const typed = !insideDesktopShell()

  const run = async (choose: () => Promise<string | null>) => {
    setError(null)
    setBusy(true)
    try {
      const stored = await choose()
      if (stored !== null) onStored(stored)
    } catch (failure) {
      setError(localizeBackendError(failure, t('system.workspace.invalidDirectory')))
    } finally {
      setBusy(false)
    }
  }

  return (
    <SetupFrame title={t('system.workspace.setupTitle')} description={t('system.workspace.setupDescription')}>
      {error && (
        <p className="error-text" role="alert">
          {error}
        </p>
      )}
      {typed ? (
        <form
          className="setup-actions"
          onSubmit={(event) => {
            event.preventDefault()
            void run(() => ipc.setWorkspaceDirectory(typedPath))
          }}
        >
          <label className="field-label" htmlFor="workspace-path">
            {t('system.workspace.typedPathLabel')}
          </label>
          <TypedWorkspaceField id="workspace-path" value={typedPath} disabled={busy} onChange={setTypedPath} />
          <button type="submit" className="button button-primary button-block" disabled={busy}>
            {busy ? t('system.workspace.processing') : t('system.workspace.useTypedPath')}
          </button>
        </form>
      ) : (
        <button
          type="button"
          className="button button-primary button-block"
          disabled={busy}
          onClick={() => void run(pickAndSaveWorkspaceDirectory)}
        >
          {busy ? t('system.workspace.processing') : t('system.workspace.pickFolder')}
        </button>
      )}
    </SetupFrame>
  )
}
