import type { Locale } from '../locales'
import en from './en.json'
import es from './es.json'
import fr from './fr.json'
import jaJP from './ja-JP.json'
import pt from './pt.json'
import zhCN from './zh-CN.json'
import zhTW from './zh-TW.json'

export type Catalogue = { [key: string]: string | Catalogue }

// Pages keep their own groups in groups/<page>/<locale>.json; they are merged
// into the base catalogue of each language. A key defined twice is an error.
const groupFiles = import.meta.glob<Catalogue>('./groups/*/*.json', { eager: true, import: 'default' })

export function mergeCatalogue(target: Catalogue, source: Catalogue, origin: string, path = ''): Catalogue {
  for (const [key, value] of Object.entries(source)) {
    const at = path ? `${path}.${key}` : key
    const existing = target[key]
    if (typeof value === 'string' || existing === undefined) {
      if (existing !== undefined) throw new Error(`translation key ${at} defined twice (${origin})`)
      target[key] = typeof value === 'string' ? value : mergeCatalogue({}, value, origin, at)
    } else if (typeof existing === 'string') {
      throw new Error(`translation key ${at} defined twice (${origin})`)
    } else {
      mergeCatalogue(existing, value, origin, at)
    }
  }
  return target
}

function build(locale: Locale, base: Catalogue): Catalogue {
  const merged = mergeCatalogue({}, base, `${locale}.json`)
  for (const [file, group] of Object.entries(groupFiles).sort(([a], [b]) => a.localeCompare(b))) {
    if (file.endsWith(`/${locale}.json`)) mergeCatalogue(merged, group, file)
  }
  return merged
}

export const catalogues: Record<Locale, Catalogue> = {
  en: build('en', en),
  'zh-CN': build('zh-CN', zhCN),
  'zh-TW': build('zh-TW', zhTW),
  es: build('es', es),
  pt: build('pt', pt),
  'ja-JP': build('ja-JP', jaJP),
  fr: build('fr', fr),
}
