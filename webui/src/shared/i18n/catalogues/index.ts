import type { Locale } from '../locales'
import en from './en.json'
import es from './es.json'
import fr from './fr.json'
import jaJP from './ja-JP.json'
import pt from './pt.json'
import zhCN from './zh-CN.json'
import zhTW from './zh-TW.json'

export type Catalogue = { [key: string]: string | Catalogue }

export const catalogues: Record<Locale, Catalogue> = {
  en,
  'zh-CN': zhCN,
  'zh-TW': zhTW,
  es,
  pt,
  'ja-JP': jaJP,
  fr,
}
