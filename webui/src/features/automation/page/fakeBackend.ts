// A scriptable backend behind the real IPC client, for the page tests:
// handlers answer by command name, an Error answer rejects with its text (as
// the shell does) and every call is recorded.
import type { JsonObject } from '../../../shared/ipc/types'
import { fakeIpcClient } from '../../../test/fakeIpc'

type Handler = (args: JsonObject | undefined) => unknown

export const backend = {
  handlers: {} as Record<string, Handler>,
  calls: [] as { command: string; args?: JsonObject }[],
  dialogAnswer: null as string | string[] | null,
  payloadsOf(command: string): JsonObject[] {
    return backend.calls.filter((call) => call.command === command).map((call) => (call.args?.payload ?? {}) as JsonObject)
  },
  countOf(command: string): number {
    return backend.calls.filter((call) => call.command === command).length
  },
  reset() {
    backend.handlers = {}
    backend.calls = []
    backend.dialogAnswer = null
  },
}

export function fakeIpcModule() {
  const ipc = fakeIpcClient(async (command, args) => {
    backend.calls.push({ command, args })
    const handler = backend.handlers[command]
    if (!handler) throw `no fake answer for ${command}`
    const answer = await handler(args)
    if (answer instanceof Error) throw answer.message
    return answer
  })
  ipc.openFileDialog = async () => backend.dialogAnswer
  return {
    ipc,
    insideDesktopShell: () => true,
    toAssetUrl: (path: string) => `asset://localhost/${encodeURIComponent(path)}`,
  }
}
