import { afterEach, describe, expect, it } from 'vitest'
import { applyDocumentLanguage, fontStacks } from './fontStack'
import { i18n } from './instance'
import { supportedLocales } from './locales'

const families = (stack: string) => stack.split(',').map((family) => family.trim().replace(/^'|'$/g, ''))
const isCjk = (family: string) => /CJK|PingFang|YaHei|JhengHei|Hiragino| SC$| TC$| JP$/.test(family)

describe('font stack by UI language', () => {
  afterEach(() => applyDocumentLanguage('en'))

  it.each([
    ['en', 'Noto Sans'],
    ['es', 'Noto Sans'],
    ['pt', 'Noto Sans'],
    ['fr', 'Noto Sans'],
    ['zh-CN', 'Noto Sans CJK SC'],
    ['zh-TW', 'Noto Sans CJK TC'],
    ['ja-JP', 'Noto Sans CJK JP'],
  ] as const)('%s starts with %s', (code, first) => {
    expect(families(fontStacks[code])[0]).toBe(first)
  })

  it('puts every Latin font before the CJK fonts in a Latin-script language, and keeps a CJK fallback', () => {
    for (const code of ['en', 'es', 'pt', 'fr'] as const) {
      const list = families(fontStacks[code])
      const firstCjk = list.findIndex(isCjk)
      expect(firstCjk).toBeGreaterThan(0)
      expect(list.slice(firstCjk).filter((family) => !isCjk(family))).toEqual(['sans-serif'])
    }
    expect(supportedLocales.every((code) => families(fontStacks[code]).at(-1) === 'sans-serif')).toBe(true)
  })

  it('sets the lang attribute and the stack on the document when the language changes', async () => {
    const root = document.documentElement
    await i18n.changeLanguage('fr')
    expect(root.lang).toBe('fr')
    expect(root.style.getPropertyValue('--font-sans')).toBe(fontStacks.fr)
    await i18n.changeLanguage('ja-JP')
    expect(root.lang).toBe('ja-JP')
    expect(root.style.getPropertyValue('--font-sans')).toBe(fontStacks['ja-JP'])
    await i18n.changeLanguage('en')
  })
})
