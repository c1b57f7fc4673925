import type { FileDialogOptions, JsonObject } from './types'

// One call of the shell: resolves with the JSON result, rejects with the
// backend's error text (a plain string).
export type Invoke = (command: string, args?: JsonObject) => Promise<unknown>

export interface IpcDeps {
  invoke: Invoke
  openDialog: (options: Readonly<FileDialogOptions>) => Promise<string | string[] | null>
  appVersion: () => Promise<string>
  currentLocale: () => string
  insideShell: () => boolean
  openWindow: (url: string, target: string, features: string) => boolean
  translate: (key: string, params?: JsonObject) => string
  localizeWorkspaceError: (text: string) => string | undefined
  websiteBaseUrl: () => string
  now: () => Date
}

export type Token = string | null

// Keys left undefined by the caller are not sent at all.
function compact(record: JsonObject): JsonObject {
  return Object.fromEntries(Object.entries(record).filter(([, value]) => value !== undefined))
}

// The three ways a family module calls a command: with the call's own
// argument object, with a `payload` object, or awaiting it for nothing.
export function commandCall(deps: IpcDeps) {
  const call = <T,>(command: string, args?: JsonObject) =>
    (args === undefined ? deps.invoke(command) : deps.invoke(command, args)) as Promise<T>
  const withPayload = <T,>(command: string, payload: JsonObject) => call<T>(command, { payload: compact(payload) })
  const done = async (promise: Promise<unknown>): Promise<void> => {
    await promise
  }
  return { deps, call, withPayload, done }
}

export type CommandCall = ReturnType<typeof commandCall>
