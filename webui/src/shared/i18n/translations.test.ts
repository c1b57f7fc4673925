import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { loadCatalogue, type Catalogue } from './catalogues'
import { createI18n } from './instance'
import { localeStorageKey, readStoredLocale, requestLocale, storeLocale, supportedLocales, type Locale } from './locales'
import { displayNameOf } from './locales'

function flatten(catalogue: Catalogue, prefix = ''): Map<string, string> {
  const out = new Map<string, string>()
  for (const [key, value] of Object.entries(catalogue)) {
    const path = prefix ? `${prefix}.${key}` : key
    if (typeof value === 'string') out.set(path, value)
    else for (const [k, v] of flatten(value, path)) out.set(k, v)
  }
  return out
}

// Library placeholders {{name}} and the single-brace tokens pages fill themselves.
function placeholders(text: string): string[] {
  const double = [...text.matchAll(/\{\{\s*(\w+)\s*\}\}/g)].map((m) => `{{${m[1]}}}`)
  const single = [...text.replace(/\{\{\s*\w+\s*\}\}/g, '').matchAll(/\{(\w+)\}/g)].map((m) => `{${m[1]}}`)
  return [...double, ...single].sort()
}

const catalogues = Object.fromEntries(
  await Promise.all(supportedLocales.map(async (code) => [code, await loadCatalogue(code)] as const)),
) as Record<Locale, Catalogue>
const english = flatten(catalogues.en)
const others = supportedLocales.filter((code) => code !== 'en')

// A plural key, `base_<category>`, stands for its base; each language carries
// the categories of its own plural rules.
const pluralSuffix = /_(zero|one|two|few|many|other)$/
const pluralBases = new Set([...english.keys()].filter((key) => key.endsWith('_other')).map((key) => key.replace(pluralSuffix, '')))
const baseOf = (key: string) => (pluralBases.has(key.replace(pluralSuffix, '')) ? key.replace(pluralSuffix, '') : key)
const englishOf = (key: string) => english.get(key) ?? english.get(`${baseOf(key)}_other`) ?? ''

describe('catalogues', () => {
  it('lists the seven languages in menu order', () => {
    expect(supportedLocales).toEqual(['en', 'zh-CN', 'zh-TW', 'es', 'pt', 'ja-JP', 'fr'])
  })

  it.each(others)('%s has exactly the English key set', (code) => {
    const bases = (keys: Iterable<string>) => [...new Set([...keys].map(baseOf))].sort()
    expect(bases(flatten(catalogues[code]).keys())).toEqual(bases(english.keys()))
  })

  it.each(supportedLocales)('%s gives each counted text the plural forms of its language', (code) => {
    const categories = new Intl.PluralRules(code).resolvedOptions().pluralCategories
    const keys = [...flatten(catalogues[code]).keys()]
    for (const base of pluralBases) {
      expect(keys.filter((key) => baseOf(key) === base).sort()).toEqual(categories.map((category) => `${base}_${category}`).sort())
    }
    expect(pluralBases.size).toBeGreaterThan(0)
  })

  it.each(others)('%s keeps every placeholder of each English text', (code) => {
    const catalogue = flatten(catalogues[code])
    const mismatches = [...catalogue].filter(([key, text]) => placeholders(text).join() !== placeholders(englishOf(key)).join())
    expect(mismatches.map(([key]) => key)).toEqual([])
  })

  it.each(others)('%s is translated rather than copied from English', (code) => {
    const catalogue = flatten(catalogues[code])
    const copied = [...english].filter(([key, text]) => catalogue.get(key) === text && /[a-z]{4,}/.test(text))
    // Product names, codes and file names may stay as they are; sentences may not.
    expect(copied.length / english.size).toBeLessThan(0.1)
  })

  it('carries no text as an empty string', () => {
    for (const code of supportedLocales) {
      const empty = [...flatten(catalogues[code])].filter(([, text]) => text.trim() === '')
      expect(empty).toEqual([])
    }
  })
})

// The one word each language uses for the account's currency, and the words it
// must not mix in.
const currencyWords: [Locale, string, RegExp][] = [
  ['en', 'credits', /(?<![Ss]elling[- ])\bpoints?\b/i],
  ['zh-CN', '积分', /点数|\}\} 分/],
  ['zh-TW', '積分', /點數|\}\} 點/],
  ['ja-JP', 'ポイント', /クレジット/],
  ['es', 'créditos', /\bpuntos?\b/i],
  ['pt', 'créditos', /\bpontos?\b/i],
  ['fr', 'crédits', /\bpoints?\b/i],
]

describe('currency word', () => {
  it.each(currencyWords)('%s names the currency %s and no other way', (code, word, others) => {
    const catalogue = flatten(catalogues[code])
    expect(catalogue.get('common.points')).toBe(word)
    const mixed = [...catalogue].filter(([, text]) => others.test(text.replace(/\{\{\w+\}\}/g, '')))
    expect(mixed.map(([key]) => key)).toEqual([])
    expect(catalogue.get('task.records.pointsSpent_other')).toContain(word)
  })
})

// Texts the system shows exactly as they were given.
describe('fixed texts', () => {
  it.each([
    ['en', 'system.pathsApi.ocrBothFailed', 'Local OCR failed ({{localError}}); cloud OCR failed ({{cloudError}})'],
    ['zh-CN', 'system.pathsApi.ocrBothFailed', '本地识别失败（{{localError}}）；云端识别失败（{{cloudError}}）'],
  ] as const)('%s reads %s as given', (code, key, text) => {
    expect(flatten(catalogues[code]).get(key)).toBe(text)
  })
})

describe('translation instance', () => {
  it('overrides the application name in every language', async () => {
    const instance = await createI18n('fr', 'ACME')
    for (const code of supportedLocales) {
      await instance.loadLanguages(code)
      expect(instance.t('common.appName', { lng: code })).toBe('ACME')
    }
  })

  it('loads only the start language and the English fallback, others on a switch', async () => {
    const instance = await createI18n('ja-JP')
    const loaded = () => supportedLocales.filter((code) => instance.hasResourceBundle(code, 'translation'))
    expect(loaded()).toEqual(['en', 'ja-JP'])
    await instance.changeLanguage('fr')
    expect(loaded()).toEqual(['en', 'ja-JP', 'fr'])
    expect(instance.t('common.language')).toBe(flatten(catalogues.fr).get('common.language'))
  })

  it('falls back to English for a key only English has, and to the key itself after that', async () => {
    const instance = await createI18n('ja-JP')
    instance.addResource('en', 'translation', 'only.english', 'Only English')
    expect(instance.t('only.english')).toBe('Only English')
    expect(instance.exists('only.english')).toBe(true)
    expect(instance.t('nowhere.at.all')).toBe('nowhere.at.all')
  })

  it.each([
    ['en', 1, 'Canceled 1 task'],
    ['en', 2, 'Canceled 2 tasks'],
    ['fr', 1, '1 tâche annulée'],
    ['fr', 1000000, '1000000 tâches annulées'],
    ['zh-CN', 1, '已取消 1 个任务'],
  ] as const)('counts in %s: %i reads %j', async (code, count, text) => {
    const instance = await createI18n(code)
    expect(instance.t('task.records.canceledCount', { count })).toBe(text)
  })

  it('leaves inserted values unescaped and reads lines with colons as plain keys', async () => {
    const instance = await createI18n('en')
    expect(instance.t('task.form.fillRequired', { label: '<b>Name</b>' })).toBe('Please fill in <b>Name</b>')
    expect(instance.exists('task.preparationMessages.failed: x')).toBe(false)
  })
})

describe('stored and request locale', () => {
  beforeEach(() => localStorage.clear())
  afterEach(() => vi.restoreAllMocks())

  it.each([
    ['ja-JP', 'ja-JP'],
    ['de', 'en'],
    ['zh', 'en'],
    [null, 'en'],
  ])('stored %s starts the UI in %s', (stored, expected) => {
    if (stored) localStorage.setItem(localeStorageKey, stored)
    expect(readStoredLocale()).toBe(expected)
  })

  it('treats unreadable and unwritable storage as nothing stored', () => {
    vi.spyOn(Storage.prototype, 'getItem').mockImplementation(() => {
      throw new Error('denied')
    })
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new Error('denied')
    })
    expect(() => storeLocale('fr')).not.toThrow()
    expect(readStoredLocale()).toBe('en')
  })

  it.each([
    ['zh-HK', 'zh-TW'],
    ['zh-TW', 'zh-TW'],
    ['zh-Hant-SG', 'zh-TW'],
    ['zh-SG', 'zh-CN'],
    ['es-MX', 'es'],
    ['pt-BR', 'pt'],
    ['ja', 'ja-JP'],
    ['fr-CA', 'fr'],
    ['de-DE', 'en'],
  ])('derives the request locale of browser language %s as %s', (tag, expected) => {
    expect(requestLocale(tag)).toBe(expected)
  })

  it('prefers the stored language for requests', () => {
    localStorage.setItem(localeStorageKey, 'pt')
    expect(requestLocale('zh-HK')).toBe('pt')
  })

  it.each([
    ['zh-CN', '简体中文'],
    ['xx', '简体中文'],
    ['en', 'English'],
    ['ja-JP', '日本語'],
  ])('names %s as %s', (code, name) => {
    expect(displayNameOf(code)).toBe(name)
  })
})

describe('keys used by the code', () => {
  const sources = import.meta.glob(['../../**/*.{ts,tsx}', '!../../**/*.test.{ts,tsx}'], {
    query: '?raw',
    import: 'default',
    eager: true,
  }) as Record<string, string>
  // Literal keys passed to t(...), translate(...) or a key-prefix helper.
  const used = new Set<string>()
  for (const text of Object.values(sources)) {
    for (const match of text.matchAll(/\b(?:t|translate)\(\s*'([a-zA-Z]+(?:\.[a-zA-Z0-9_]+)+)'/g)) used.add(match[1])
  }

  it('finds the keys of the widgets', () => {
    expect(used.has('task.form.fillRequired')).toBe(true)
    expect(used.size).toBeGreaterThan(80)
  })

  it('has an English text for every literal key in the code', () => {
    expect([...used].filter((key) => !english.has(key) && !pluralBases.has(key))).toEqual([])
  })
})

describe('catalogue merge', () => {
  it('adds nested groups and refuses a key defined twice', async () => {
    const { mergeCatalogue } = await import('./catalogues')
    const merged = mergeCatalogue({ a: { b: 'x' } }, { a: { c: 'y' }, d: 'z' }, 'one')
    expect(merged).toEqual({ a: { b: 'x', c: 'y' }, d: 'z' })
    expect(() => mergeCatalogue(merged, { a: { b: 'again' } }, 'two')).toThrow('translation key a.b defined twice (two)')
    expect(() => mergeCatalogue(merged, { a: 'flat' }, 'three')).toThrow('translation key a defined twice (three)')
  })
})
