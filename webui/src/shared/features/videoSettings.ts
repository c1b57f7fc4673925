// Settings shared by the video features: seconds within the model's bounds,
// the main video's output path and the labels of host choices.
import type { FormOption } from '../forms/taskFormState'
import { fileNameOf, fileStem } from '../media/mediaFiles'
import { videoDurationBounds } from './vocabulary'

// A number, or a text holding one; NaN for anything else (also a blank text).
export function numericValue(value: unknown): number {
  if (typeof value === 'number') return value
  return typeof value === 'string' && value.trim() !== '' ? Number(value) : Number.NaN
}

// Whole seconds within the model's bounds.
export function clampVideoSeconds(seconds: number, modelKey: unknown): number {
  const [min, max] = videoDurationBounds(typeof modelKey === 'string' ? modelKey : '')
  return Math.min(max, Math.max(min, Math.round(seconds)))
}

// The file a main video is meant for: the picture's stem (else `fallbackStem`)
// and `suffix` in the product folder, with the folder's own separator.
export function mainVideoDesiredPath(folder: string, picture: string, suffix: string, fallbackStem: string): string {
  const base = folder.trim().replace(/[/\\]+$/, '')
  const stem = fileStem(fileNameOf(picture)) || fallbackStem
  return `${base}${base.includes('\\') ? '\\' : '/'}${stem}${suffix}.mp4`
}

// The label of a chosen option (else the value itself); `unspecified` when empty.
export function choiceLabel(options: readonly FormOption[], value: string, unspecified: string): string {
  const label = (options.find((option) => option.value === value)?.label ?? value).trim()
  return label || unspecified
}
