import type { Locale } from '../locales'

export type Catalogue = { [key: string]: string | Catalogue }

// Each language loads on its own when first used (the build puts one language's
// files in one chunk). Pages keep their own groups in groups/<page>/<locale>.json,
// merged into the base catalogue of the language. A key defined twice is an error.
const baseFiles = import.meta.glob<Catalogue>('./*.json', { import: 'default' })
const groupFiles = import.meta.glob<Catalogue>('./groups/*/*.json', { import: 'default' })

// The video feature names of every language, needed to recognise a feature
// named in any of them; small, so they ship with the entry.
export const featureNameFiles = import.meta.glob<Catalogue>('./featureNames/*.json', {
  eager: true,
  import: 'default',
})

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

// A fresh merged catalogue on every call, so a caller may change its copy.
export async function loadCatalogue(locale: Locale): Promise<Catalogue> {
  const groups = Object.keys(groupFiles)
    .filter((file) => file.endsWith(`/${locale}.json`))
    .sort((a, b) => a.localeCompare(b))
  const [base, ...parts] = await Promise.all([baseFiles[`./${locale}.json`](), ...groups.map((file) => groupFiles[file]())])
  const merged = mergeCatalogue({}, base, `${locale}.json`)
  mergeCatalogue(merged, featureNameFiles[`./featureNames/${locale}.json`], `featureNames/${locale}.json`)
  groups.forEach((file, index) => mergeCatalogue(merged, parts[index], file))
  return merged
}
