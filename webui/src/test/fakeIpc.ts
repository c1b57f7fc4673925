import { createIpcClient, type Invoke, type IpcDeps } from '../shared/ipc/client'
import { openAssetInNewTab, toAssetUrl } from '../shared/ipc/transport'
import type { JsonObject } from '../shared/ipc/types'

// Answers one call from its payload (the `payload` member, else nothing) or,
// for commands without one, from the argument object itself.
export type FakeHandler = (payload: JsonObject, args: JsonObject | undefined) => unknown

export interface FakeCall {
  command: string
  args?: JsonObject
}

const shellPrefix = 'shell/'

// A scriptable backend: handlers answer by command name (ahead of the defaults
// a test file may set), an Error answer rejects with its text (as the shell
// does), a command without either rejects as the backend does for a name it
// does not know, and every call is recorded. One per test file; tests reset
// it.
export const backend = {
  handlers: {} as Record<string, FakeHandler>,
  defaults: {} as Record<string, FakeHandler>,
  calls: [] as FakeCall[],
  desktop: true,
  // Whether a website address is configured.
  website: true,
  payloadsOf(command: string): JsonObject[] {
    return backend.calls.filter((call) => call.command === command).map((call) => (call.args?.payload ?? {}) as JsonObject)
  },
  argsOf(command: string): (JsonObject | undefined)[] {
    return backend.calls.filter((call) => call.command === command).map((call) => call.args)
  },
  countOf(command: string): number {
    return backend.calls.filter((call) => call.command === command).length
  },
  // The backend commands sent, without the shell's own calls, as [name, payload].
  sent(): [string, JsonObject][] {
    return backend.calls
      .filter((call) => !call.command.startsWith(shellPrefix))
      .map((call) => [call.command, (call.args?.payload ?? {}) as JsonObject])
  },
  commands(): string[] {
    return backend.sent().map(([command]) => command)
  },
  reset() {
    backend.handlers = {}
    backend.defaults = {}
    backend.calls = []
    backend.desktop = true
    backend.website = true
  },
}

export const fakeInvoke: Invoke = async (command, args) => {
  backend.calls.push(args === undefined ? { command } : { command, args })
  const handler = backend.handlers[command] ?? backend.defaults[command]
  if (!handler) throw `Command ${command} not found`
  const answer = await handler((args?.payload ?? {}) as JsonObject, args)
  if (answer instanceof Error) throw answer.message
  return answer
}

// The real command layer over the fake backend, so tests see the exact
// command names and payloads. The shell's own calls (open dialog, version)
// go through it as `shell/<name>`, as they do in the app.
export function fakeIpcClient(overrides: Partial<IpcDeps> = {}) {
  return createIpcClient({
    invoke: fakeInvoke,
    openDialog: async (options) => (await fakeInvoke('shell/open_dialog', { ...options })) as string | string[] | null,
    appVersion: async () => (await fakeInvoke('shell/app_version')) as string,
    currentLocale: () => 'en',
    insideShell: () => true,
    openWindow: () => true,
    translate: (key) => key,
    localizeWorkspaceError: () => undefined,
    websiteBaseUrl: () => (backend.website ? 'https://site.example' : ''),
    now: () => new Date(0),
    ...overrides,
  })
}

// Stands in for the `shared/ipc` module: `vi.mock(path, () => fakeIpcModule())`.
export function fakeIpcModule(locale = 'en') {
  const channel = () => (backend.desktop ? 'desktop' : 'served')
  return {
    ipc: fakeIpcClient({ currentLocale: () => locale, insideShell: () => backend.desktop }),
    insideDesktopShell: () => backend.desktop,
    useWebsiteAvailable: () => backend.website,
    toAssetUrl: (path: string) => toAssetUrl(path, channel()),
    openAssetInNewTab: (path: string) => openAssetInNewTab(path, channel()),
  }
}

// Answers with each handler in turn; the last one keeps answering.
export function inTurn(...handlers: FakeHandler[]): FakeHandler {
  let next = 0
  return (payload, args) => handlers[Math.min(next++, handlers.length - 1)](payload, args)
}
