import { ipc } from '../ipc'
import { currentLocale, i18n } from './instance'
import { storeLocale, type Locale } from './locales'

export function syncBackendLocale(code: string = currentLocale()): Promise<void> {
  return ipc.setAppLocale(code)
}

// The language menu's choice: stored, applied, then reported to the backend.
export async function chooseLocale(code: Locale): Promise<void> {
  if (code === currentLocale()) return
  storeLocale(code)
  await i18n.changeLanguage(code)
  document.documentElement.lang = code
  await syncBackendLocale(code).catch(() => undefined)
}
