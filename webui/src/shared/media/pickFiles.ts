import { ipc } from '../ipc'
import type { TaskFileEntry } from '../ipc/types'

const pickedList = (answer: string | string[] | null): string[] =>
  answer === null ? [] : Array.isArray(answer) ? answer : [answer]

export interface PickResult {
  picked: number
  accepted: TaskFileEntry[]
}

// Opens the file dialog and lets the backend check what was picked; nothing
// picked gives undefined.
export async function pickAndValidateFiles(
  options: { multiple: boolean; filterName?: string; extensions?: string[] },
  maxFileSize?: number,
): Promise<PickResult | undefined> {
  const filters = options.extensions && options.filterName ? [{ name: options.filterName, extensions: options.extensions }] : []
  const picked = pickedList(await ipc.openFileDialog({ multiple: options.multiple, directory: false, filters }))
  if (picked.length === 0) return undefined
  const accepted = await ipc.validateTaskFiles(picked, options.extensions, maxFileSize)
  return { picked: picked.length, accepted }
}

export const errorMessageOf = (error: unknown): string | undefined =>
  error instanceof Error && error.message ? error.message : undefined
