import { beforeEach, describe, expect, it, vi } from 'vitest'

const setAppLocale = vi.fn(async (locale?: string) => void locale)
vi.mock('../ipc', () => ({ ipc: { setAppLocale: (locale: string) => setAppLocale(locale) } }))

const { chooseLocale, syncBackendLocale } = await import('./syncBackendLocale')
const { i18n } = await import('./instance')
const { localeStorageKey } = await import('./locales')

describe('choosing the UI language', () => {
  beforeEach(async () => {
    localStorage.clear()
    await i18n.changeLanguage('en')
    setAppLocale.mockClear()
  })

  it('stores, applies and reports a new language', async () => {
    await chooseLocale('ja-JP')
    expect(localStorage.getItem(localeStorageKey)).toBe('ja-JP')
    expect(i18n.language).toBe('ja-JP')
    expect(document.documentElement.lang).toBe('ja-JP')
    expect(setAppLocale).toHaveBeenCalledWith('ja-JP')
    expect(i18n.t('common.language')).toBe('言語')
  })

  it('does nothing when the language is already current', async () => {
    await chooseLocale('en')
    expect(setAppLocale).not.toHaveBeenCalled()
    expect(localStorage.getItem(localeStorageKey)).toBeNull()
  })

  it('ignores a failed report to the backend', async () => {
    setAppLocale.mockRejectedValueOnce('database mutex poisoned')
    await expect(chooseLocale('fr')).resolves.toBeUndefined()
    expect(i18n.language).toBe('fr')
  })

  it('reports the current language by default and passes a failure on', async () => {
    await i18n.changeLanguage('pt')
    setAppLocale.mockRejectedValueOnce('nope')
    await expect(syncBackendLocale()).rejects.toBe('nope')
    expect(setAppLocale).toHaveBeenCalledWith('pt')
  })
})
