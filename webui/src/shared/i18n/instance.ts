import i18next, { type BackendModule, type i18n as I18n } from 'i18next'
import { initReactI18next } from 'react-i18next'
import { appConfig } from '../../config'
import { loadCatalogue, type Catalogue } from './catalogues'
import { applyDocumentLanguage } from './fontStack'
import { defaultLocale, displayNameOf, isSupportedLocale, readStoredLocale, supportedLocales, type Locale } from './locales'

export type TranslationParams = Record<string, unknown>
export type Translate = (key: string, params?: TranslationParams) => string

// Loads a language's catalogue the first time the instance needs it (its start
// language, the English fallback, a switch), with the application name set.
function catalogueBackend(appName: string): BackendModule {
  return {
    type: 'backend',
    init: () => undefined,
    read: (language, _namespace, callback) => {
      const code = isSupportedLocale(language) ? language : defaultLocale
      loadCatalogue(code).then(
        (catalogue) => {
          if (appName) catalogue.common = { ...(catalogue.common as Catalogue), appName }
          callback(null, catalogue)
        },
        (failure: Error) => callback(failure, false),
      )
    },
  }
}

export interface I18nSetup {
  instance: I18n
  // Settles once the start language and the fallback are loaded.
  ready: Promise<unknown>
}

export function setUpI18n(initialLocale: Locale, appName: string = appConfig.appName): I18nSetup {
  const instance = i18next.createInstance()
  const ready = instance
    .use(catalogueBackend(appName.trim()))
    .use(initReactI18next)
    .init({
      lng: initialLocale,
      fallbackLng: defaultLocale,
      supportedLngs: [...supportedLocales],
      load: 'currentOnly',
      initAsync: false,
      // Backend lines can hold ':' and must never be read as namespace prefixes.
      nsSeparator: false,
      interpolation: { escapeValue: false },
      react: { useSuspense: false },
    })
  return { instance, ready }
}

export async function createI18n(initialLocale: Locale, appName?: string): Promise<I18n> {
  const { instance, ready } = setUpI18n(initialLocale, appName)
  await ready
  return instance
}

const shared = setUpI18n(readStoredLocale())
export const i18n = shared.instance
// The first screen renders after this, so no untranslated key ever shows.
export const i18nReady = shared.ready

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
