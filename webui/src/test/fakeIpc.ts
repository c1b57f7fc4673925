import { createIpcClient, type Invoke, type IpcDeps } from '../shared/ipc/client'

// The real command layer over a scripted shell call, so tests see the exact
// command names and payloads.
export function fakeIpcClient(invoke: Invoke, openDialog: IpcDeps['openDialog'] = async () => null, locale = 'en') {
  return createIpcClient({
    invoke,
    openDialog,
    appVersion: async () => '1.0.0',
    currentLocale: () => locale,
    insideShell: () => true,
    openWindow: () => true,
    translate: (key) => key,
    localizeWorkspaceError: () => undefined,
    websiteBaseUrl: 'https://site.example',
    now: () => new Date(0),
  })
}
