import type { CommandCall } from '../commandCall'

export function settingsCommands({ deps, call, done }: CommandCall) {
  return {
    setAppLocale: (locale: string = deps.currentLocale()) => done(call('set_app_locale', { locale })),
    getWorkspaceDirectory: () => call<string | null>('get_workspace_directory'),
    setWorkspaceDirectory: (path: string) => call<string>('set_workspace_directory', { path }),
  }
}
