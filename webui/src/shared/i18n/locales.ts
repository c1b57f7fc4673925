export const supportedLocales = ['en', 'zh-CN', 'zh-TW', 'es', 'pt', 'ja-JP', 'fr'] as const
export type Locale = (typeof supportedLocales)[number]

export const defaultLocale: Locale = 'en'
export const localeStorageKey = 'velmora-app-locale'

export const localeLabels: Record<Locale, string> = {
  en: 'English',
  'zh-CN': '简体中文',
  'zh-TW': '繁體中文',
  es: 'Español',
  pt: 'Português',
  'ja-JP': '日本語',
  fr: 'Français',
}

export function isSupportedLocale(value: unknown): value is Locale {
  return typeof value === 'string' && (supportedLocales as readonly string[]).includes(value)
}

function storage(): Storage | undefined {
  try {
    return globalThis.localStorage
  } catch {
    return undefined
  }
}

function storedLocale(): Locale | undefined {
  try {
    const value = storage()?.getItem(localeStorageKey)
    return isSupportedLocale(value) ? value : undefined
  } catch {
    return undefined
  }
}

export function readStoredLocale(): Locale {
  return storedLocale() ?? defaultLocale
}

export function storeLocale(code: Locale): void {
  try {
    storage()?.setItem(localeStorageKey, code)
  } catch {
    // Storage may be unavailable; the choice then lasts until the app quits.
  }
}

// Locale for the UI's own cloud requests: the stored choice, else a guess from
// the browser's language tag (the UI itself never guesses).
export function requestLocale(browserLanguage: string = globalThis.navigator?.language ?? ''): Locale {
  const stored = storedLocale()
  if (stored) return stored
  const tag = browserLanguage.trim()
  const lower = tag.toLowerCase()
  if (lower.startsWith('zh-tw') || lower.startsWith('zh-hk') || lower.includes('hant')) return 'zh-TW'
  const prefixes: [string, Locale][] = [['zh', 'zh-CN'], ['es', 'es'], ['pt', 'pt'], ['ja', 'ja-JP'], ['fr', 'fr']]
  for (const [prefix, code] of prefixes) {
    if (lower.startsWith(prefix)) return code
  }
  return 'en'
}

export function displayNameOf(code: string): string {
  return isSupportedLocale(code) ? localeLabels[code] : localeLabels['zh-CN']
}
