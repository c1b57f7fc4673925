import { ipc } from '../../shared/ipc'
import { t } from '../../shared/i18n/instance'

export async function pickWorkspaceDirectory(): Promise<string | null> {
  const picked = await ipc.openFileDialog({ directory: true, multiple: false, title: t('system.workspace.pickerTitle') })
  if (picked === null || picked === undefined) return null
  const first = Array.isArray(picked) ? picked[0] : picked
  if (typeof first !== 'string' || first === '') throw new Error(t('system.workspace.invalidDirectory'))
  return first
}

export async function pickAndSaveWorkspaceDirectory(): Promise<string | null> {
  const folder = await pickWorkspaceDirectory()
  if (folder === null) return null
  return ipc.setWorkspaceDirectory(folder)
}
