// Steps shared by the canvas's cloud edit submissions: the product's
// readiness, the points check and the unique result stem.
import { ipc } from '../../../shared/ipc'
import { freeEditStem, textEditStem } from '../../../shared/features/vocabulary'
import type { Translate } from '../../../shared/i18n/instance'
import { fileNameOf } from '../sceneDocument'

const outputExtensions = ['png', 'jpg', 'jpeg', 'webp', 'bmp', 'gif', 'avif']

// A failed step: the notice to show.
export class EditTaskStop extends Error {}

export const messageOf = (error: unknown): string => (error instanceof Error ? error.message.trim() : typeof error === 'string' ? error.trim() : '')

// The file name without its last extension.
export function sourceStem(path: string): string {
  const name = fileNameOf(path)
  const dot = name.lastIndexOf('.')
  return dot > 0 ? name.slice(0, dot) : name
}

// The source's extension when it is a picture type the results keep, else png.
export function outputExtension(path: string): string {
  const name = fileNameOf(path)
  const dot = name.lastIndexOf('.')
  const extension = dot < 0 ? '' : name.slice(dot + 1).toLowerCase()
  return outputExtensions.includes(extension) ? extension : 'png'
}

export async function ensureReady(t: Translate, productType: string, feature: string): Promise<void> {
  let status: Record<string, unknown>
  try {
    status = await ipc.getProductPreparationStatus(productType, false)
  } catch {
    throw new EditTaskStop(t('productWorkspace.editTasks.cannotVerifyEnvironment', { feature }))
  }
  if (status?.status === 'ready') return
  const message = typeof status?.message === 'string' ? status.message.trim() : ''
  throw new EditTaskStop(message || t('productWorkspace.editTasks.productNotReady', { product: feature }))
}

export function ensureAffordable(t: Translate, cost: number, balance: number | undefined): void {
  const available = typeof balance === 'number' && Number.isFinite(balance) ? balance : 0
  if (cost > available) throw new EditTaskStop(t('productWorkspace.editTasks.insufficientCredits', { cost, balance: available }))
}

// A result stem no file in the product folder has yet.
export async function uniqueResultStem(
  t: Translate,
  kind: 'freeEdit' | 'textEdit',
  productDir: string,
  sourcePath: string,
): Promise<string> {
  const name = (kind === 'freeEdit' ? freeEditStem : textEditStem)(t, sourceStem(sourcePath))
  const folder = productDir.trim().replace(/[\\/]+$/, '')
  try {
    const resolved = await ipc.resolveIncrementalFilePath(`${folder}/${name}.${outputExtension(sourcePath)}`)
    return (typeof resolved === 'string' ? sourceStem(resolved) : '') || name
  } catch (error) {
    throw new EditTaskStop(messageOf(error) || t('productWorkspace.editTasks.outputNameFailed'))
  }
}
