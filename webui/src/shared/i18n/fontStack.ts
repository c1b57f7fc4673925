import { isSupportedLocale, type Locale } from './locales'

// The font stack of each UI language. A font supplies every character it has,
// so the first one decides the punctuation: a Latin-script language starts with
// Latin fonts (its apostrophe U+2019 then has its narrow form, not a CJK font's
// full-width one), and the CJK fonts follow for names written in Chinese.
const latinFirst =
  "'Noto Sans', -apple-system, 'Segoe UI', Roboto, 'Helvetica Neue', Arial, 'DejaVu Sans', system-ui, " +
  "'Noto Sans CJK SC', 'Noto Sans SC', 'PingFang SC', 'Microsoft YaHei', sans-serif"

export const fontStacks: Record<Locale, string> = {
  en: latinFirst,
  es: latinFirst,
  pt: latinFirst,
  fr: latinFirst,
  'zh-CN':
    "'Noto Sans CJK SC', 'Noto Sans SC', 'Noto Sans', system-ui, -apple-system, 'Segoe UI', 'PingFang SC', 'Microsoft YaHei', sans-serif",
  'zh-TW': "'Noto Sans CJK TC', 'Noto Sans TC', 'Noto Sans', system-ui, 'PingFang TC', sans-serif",
  'ja-JP': "'Noto Sans CJK JP', 'Noto Sans JP', 'Noto Sans', system-ui, 'Hiragino Sans', sans-serif",
}

// The document follows the UI language: its lang attribute and the font stack
// the style sheets read as --font-sans.
export function applyDocumentLanguage(code: string, root: HTMLElement | undefined = globalThis.document?.documentElement) {
  if (!root) return
  root.lang = code
  root.style.setProperty('--font-sans', fontStacks[isSupportedLocale(code) ? code : 'en'])
}
