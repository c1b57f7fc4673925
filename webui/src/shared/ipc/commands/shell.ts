// The shell's own calls (file dialog, folder listing, version, cloud address, the secure
// store of the session record) and the website's page addresses.
import type { CommandCall } from '../commandCall'
import type { FileDialogOptions, FolderListing, JsonObject } from '../types'

export function shellCalls({ deps, call, done }: CommandCall) {
  return {
    openFileDialog(options: FileDialogOptions): Promise<string | string[] | null> {
      return deps.openDialog(Object.freeze({ multiple: false, directory: false, filters: [], ...options }))
    },
    // A folder's entries for the in-page chooser (null: the user's home).
    listFolder: (path: string | null, extensions: string[], foldersOnly: boolean) =>
      call<FolderListing>('shell/list_folder', { path, extensions, foldersOnly }),
    getAppVersion: () => deps.appVersion(),
    // The backend's cloud base address, for a bundle built without one.
    getCloudApiBaseUrl: () => call<string>('shell/cloud_api_base'),
    // The signed-in session record, in the shell's secure store.
    loadAuthSession: () => call<JsonObject | null>('shell/session_load'),
    saveAuthSession: (record: JsonObject) => done(call('shell/session_save', { record })),
    clearAuthSession: () => done(call('shell/session_clear')),
    // The backend's website address, for a bundle built without one.
    getWebsiteBaseUrl: () => call<string>('shell/website_base'),
    // Whether a website address is known; without one there are no site pages.
    hasWebsite: () => deps.websiteBaseUrl().trim() !== '',
    websitePageUrl(path: string): string {
      const base = deps.websiteBaseUrl().trim().replace(/\/+$/, '')
      const locale = deps.currentLocale()
      const prefix = locale === 'en' ? '' : `/${locale}`
      return `${base}${prefix}${path.startsWith('/') ? path : `/${path}`}`
    },
  }
}
