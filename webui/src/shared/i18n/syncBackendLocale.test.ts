import { beforeEach, describe, expect, it, vi } from 'vitest'
import { backend } from '../../test/fakeIpc'

vi.mock('../ipc', async () => (await import('../../test/fakeIpc')).fakeIpcModule())

const { chooseLocale, syncBackendLocale } = await import('./syncBackendLocale')
const { i18n } = await import('./instance')
const { localeStorageKey } = await import('./locales')

describe('choosing the UI language', () => {
  beforeEach(async () => {
    localStorage.clear()
    await i18n.changeLanguage('en')
    backend.reset()
    backend.handlers.set_app_locale = () => null
  })

  it('stores, applies and reports a new language', async () => {
    await chooseLocale('ja-JP')
    expect(localStorage.getItem(localeStorageKey)).toBe('ja-JP')
    expect(i18n.language).toBe('ja-JP')
    expect(document.documentElement.lang).toBe('ja-JP')
    expect(backend.argsOf('set_app_locale')).toEqual([{ locale: 'ja-JP' }])
    expect(i18n.t('common.language')).toBe('言語')
  })

  it('does nothing when the language is already current', async () => {
    await chooseLocale('en')
    expect(backend.calls).toEqual([])
    expect(localStorage.getItem(localeStorageKey)).toBeNull()
  })

  it('ignores a failed report to the backend', async () => {
    backend.handlers.set_app_locale = () => new Error('database mutex poisoned')
    await expect(chooseLocale('fr')).resolves.toBeUndefined()
    expect(i18n.language).toBe('fr')
  })

  it('reports the current language by default and passes a failure on', async () => {
    await i18n.changeLanguage('pt')
    backend.handlers.set_app_locale = () => new Error('nope')
    await expect(syncBackendLocale()).rejects.toBe('nope')
    expect(backend.argsOf('set_app_locale')).toEqual([{ locale: 'pt' }])
  })
})
