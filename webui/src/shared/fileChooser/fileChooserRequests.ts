// The open-dialog requests waiting for the in-page chooser. One is shown at a
// time; a new request cancels the one before it, as a second native dialog
// would not open over the first.
import type { FileDialogOptions } from '../ipc/types'
import type { DialogAnswer } from './fileChoice'

export interface FileChoiceRequest {
  id: number
  options: Readonly<FileDialogOptions>
}

let current: (FileChoiceRequest & { settle: (answer: DialogAnswer) => void }) | null = null
let nextId = 1
const listeners = new Set<() => void>()

const notify = () => listeners.forEach((listener) => listener())

export function requestFileChoice(options: Readonly<FileDialogOptions>): Promise<DialogAnswer> {
  current?.settle(null)
  return new Promise((resolve) => {
    current = { id: nextId++, options, settle: resolve }
    notify()
  })
}

export function currentFileChoice(): FileChoiceRequest | null {
  return current
}

// Answers the shown request (null: cancelled) and closes it.
export function settleFileChoice(id: number, answer: DialogAnswer): void {
  if (current?.id !== id) return
  const { settle } = current
  current = null
  settle(answer)
  notify()
}

export function subscribeFileChoice(listener: () => void): () => void {
  listeners.add(listener)
  return () => listeners.delete(listener)
}
