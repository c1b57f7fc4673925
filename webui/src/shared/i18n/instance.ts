import i18next, { type i18n as I18n } from 'i18next'
import { initReactI18next } from 'react-i18next'
import { appConfig } from '../../config'
import { catalogues } from './catalogues'
import { displayNameOf, isSupportedLocale, readStoredLocale, supportedLocales, type Locale } from './locales'

export type TranslationParams = Record<string, unknown>
export type Translate = (key: string, params?: TranslationParams) => string

export function createI18n(initialLocale: Locale, appName: string = appConfig.appName): I18n {
  const instance = i18next.createInstance()
  instance.use(initReactI18next).init({
    resources: Object.fromEntries(supportedLocales.map((code) => [code, { translation: catalogues[code] }])),
    lng: initialLocale,
    fallbackLng: 'en',
    supportedLngs: [...supportedLocales],
    load: 'currentOnly',
    initAsync: false,
    // Backend lines can hold ':' and must never be read as namespace prefixes.
    nsSeparator: false,
    interpolation: { escapeValue: false },
    react: { useSuspense: false },
  })
  const name = appName.trim()
  if (name) {
    for (const code of supportedLocales) {
      instance.addResourceBundle(code, 'translation', { common: { appName: name } }, true, true)
    }
  }
  return instance
}

export const i18n = createI18n(readStoredLocale())

function applyDocumentLanguage(code: string) {
  if (typeof document !== 'undefined') document.documentElement.lang = code
}
applyDocumentLanguage(i18n.language)
i18n.on('languageChanged', applyDocumentLanguage)

export const t: Translate = (key, params) => i18n.t(key, params ?? {}) as string

export function currentLocale(): Locale {
  const language = i18n.language
  return isSupportedLocale(language) ? language : 'en'
}

export function languageDisplayName(code: string = currentLocale()): string {
  return displayNameOf(code)
}
