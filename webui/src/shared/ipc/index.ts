import { useEffect, useSyncExternalStore } from 'react'
import { requestFileChoice } from '../fileChooser/fileChooserRequests'
import { localizeWorkspaceError } from '../i18n/backendMessages'
import { currentLocale, t } from '../i18n/instance'
import { createIpcClient, type Invoke } from './client'
import { CommandError, detectChannel, invokeCommand, invokeShell } from './transport'
import { loadWebsiteBase, subscribeWebsiteBase, websiteBase } from './websiteBase'

export { openAssetInNewTab, toAssetUrl } from './transport'
export type { IpcClient } from './client'

// Rejections carry the backend's text itself, as the shell's own call does.
const invoke: Invoke = async (command, args) => {
  try {
    return await invokeCommand(command, args)
  } catch (error) {
    throw error instanceof CommandError ? error.text : error
  }
}

export const ipc = createIpcClient({
  invoke,
  // Served, the page shows the backend-fed chooser in place of the window's dialog.
  openDialog: (options) =>
    detectChannel() === 'desktop'
      ? invokeShell<string | string[] | null>('open_dialog', { ...options })
      : requestFileChoice(options),
  appVersion: () => invokeShell<string>('app_version'),
  currentLocale,
  insideShell: () => detectChannel() === 'desktop',
  // With noopener a browser answers null even when it opened the page, so
  // only a thrown error counts as a refusal.
  openWindow: (url, target, features) => {
    try {
      window.open(url, target, features)
      return true
    } catch {
      return false
    }
  },
  translate: (key, params) => t(key, params),
  localizeWorkspaceError,
  websiteBaseUrl: websiteBase,
  now: () => new Date(),
})

// The served (browser) mode has no native dialogs; the workspace screens offer typed paths there.
export const insideDesktopShell = () => detectChannel() === 'desktop'

// A website page's address once the website's address is known (asked of the
// backend at most once); relative, and so no web address, when there is none.
export async function websitePageAddress(path: string): Promise<string> {
  await loadWebsiteBase(ipc.getWebsiteBaseUrl)
  return ipc.websitePageUrl(path)
}

// Whether the website's pages can be linked; asks the backend for the address once.
export function useWebsiteAvailable(): boolean {
  useEffect(() => void loadWebsiteBase(ipc.getWebsiteBaseUrl), [])
  return useSyncExternalStore(subscribeWebsiteBase, websiteBase) !== ''
}
