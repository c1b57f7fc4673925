import { useEffect, useState } from 'react'
import { useTranslation } from 'react-i18next'
import { ipc } from '../../shared/ipc'
import { typedWorkspaceHint, workspaceExample } from './typedWorkspacePath'

interface Props {
  id?: string
  label?: string
  value: string
  disabled: boolean
  onChange: (value: string) => void
}

// The served host's workspace box: an example in the user's home as its
// placeholder and, under it, where the typed folder will be.
export function TypedWorkspaceField({ id, label, value, disabled, onChange }: Props) {
  const { t } = useTranslation()
  const [home, setHome] = useState<string | null>(null)

  useEffect(() => {
    let alive = true
    ipc.listFolder(null, [], true).then(
      (listing) => alive && setHome(listing.home),
      () => undefined,
    )
    return () => {
      alive = false
    }
  }, [])

  const hint = typedWorkspaceHint(value)
  const example = workspaceExample(home, t('common.appName'))
  return (
    <>
      <input
        id={id}
        className="input"
        aria-label={label}
        placeholder={t('system.workspace.typedPathExample', { path: example })}
        value={value}
        disabled={disabled}
        onChange={(event) => onChange(event.target.value)}
      />
      {hint.kind === 'absolute' && (
        <p className="hint" data-testid="workspace-target">
          {t('system.workspace.typedPathTarget', { path: hint.path })}
        </p>
      )}
      {hint.kind === 'relative' && <p className="error-text">{t('system.workspace.typedPathNotAbsolute')}</p>}
    </>
  )
}
