// Values every feature dialog derives from its properties, and the pure rules
// of its shared sections.
import { maxExtraProductImages } from '../../../../shared/points/cloudInputs'
import type { ProductOption } from '../../../../shared/features/vocabulary'

export interface FrameSession {
  accessToken?: string | null
  pointsBalance?: number | null
}

// The canvas picture when one was chosen, else the product's base image.
export function effectivePicture(override: string | null | undefined, baseImagePath: string): string {
  return (override ?? baseImagePath ?? '').trim()
}

export const tokenOf = (session: FrameSession | null | undefined) => (session?.accessToken ?? '').trim()

export const balanceOf = (session: FrameSession | null | undefined) => {
  const value = session?.pointsBalance
  return typeof value === 'number' && Number.isFinite(value) ? value : 0
}

const promptLanguages: Record<string, string> = {
  en: 'English',
  'zh-TW': '繁體中文',
  es: 'Español',
  pt: 'Português',
  'ja-JP': '日本語',
  fr: 'Français',
}

// The language the analysis commands write their prompts in.
export function promptLanguageName(locale: string): string {
  return promptLanguages[locale] ?? '简体中文'
}

// Extra pictures after a pick: appended without repeats, cut to the first 3.
export function appendExtraPictures(current: readonly string[], picked: readonly string[]): { paths: string[]; cut: boolean } {
  const merged = [...new Set([...current, ...picked])]
  return { paths: merged.slice(0, maxExtraProductImages), cut: merged.length > maxExtraProductImages }
}

// The plan's values that are candidates, in the plan's order, once each.
export function planValuesAmong(values: readonly unknown[], candidates: readonly ProductOption[]): string[] {
  const known = new Set(candidates.map((option) => option.value))
  const texts = values.map((value) => (typeof value === 'string' ? value.trim() : ''))
  return [...new Set(texts.filter((value) => known.has(value)))]
}

export type BatchOutcome =
  | { kind: 'all' }
  | { kind: 'some'; failedLabels: string }
  | { kind: 'none'; firstError: unknown }

// How a batch of settled calls ended; the failed labels joined by "、".
export function batchOutcome(labels: readonly string[], results: readonly PromiseSettledResult<unknown>[]): BatchOutcome {
  const failed = results.flatMap((result, index) => (result.status === 'rejected' ? [index] : []))
  if (failed.length === 0) return { kind: 'all' }
  if (failed.length < results.length) return { kind: 'some', failedLabels: failed.map((index) => labels[index]).join('、') }
  return { kind: 'none', firstError: (results[failed[0]] as PromiseRejectedResult).reason }
}
