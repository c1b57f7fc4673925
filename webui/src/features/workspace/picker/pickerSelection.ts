// What the picker and the add menu hand to a field: the chosen entries
// resolved to local paths (gallery files downloaded first), checked against
// the field's extension and size limits.
import { inspirationCacheName } from '../../inspiration/inspirationModel'
import { isRemoteUrl } from '../../../shared/points/cloudInputs'
import type { TaskFileEntry } from '../../../shared/ipc/types'
import type { PickerEntry } from './pickerEntries'

export interface SelectionDeps {
  download: (url: string, suggestedName: string) => Promise<string>
  validate: (paths: string[], fileExt: string[], maxFileSize: number) => Promise<TaskFileEntry[]>
}

export interface SelectionLimits {
  allowedExtensions: string[]
  maxFileSizeBytes: number
  maxSelectCount: number
  keepRemoteMediaUrls: boolean
}

// The kept URLs, then the valid local paths in path order, at most
// `maxSelectCount` of them; empty when none passed.
export async function resolveSelection(entries: readonly PickerEntry[], limits: SelectionLimits, deps: SelectionDeps): Promise<string[]> {
  const urls: string[] = []
  const local: string[] = []
  for (const entry of entries) {
    if (entry.source === 'inspiration' && isRemoteUrl(entry.path)) {
      if (limits.keepRemoteMediaUrls) urls.push(entry.path.trim())
      else local.push(await deps.download(entry.path.trim(), inspirationCacheName(entry.name, entry.path, entry.kind)))
    } else {
      local.push(entry.path)
    }
  }
  const valid = local.length > 0 ? await deps.validate(local, limits.allowedExtensions, limits.maxFileSizeBytes) : []
  return [...urls, ...valid.map((file) => file.path)].slice(0, Math.max(0, limits.maxSelectCount))
}

// Toggles a key in the selection (kept in selection order); adding beyond
// `max` leaves it unchanged and says so.
export function toggleSelection(selected: readonly string[], key: string, max: number): { next: string[]; overLimit: boolean } {
  if (selected.includes(key)) return { next: selected.filter((k) => k !== key), overLimit: false }
  if (selected.length >= max) return { next: [...selected], overLimit: true }
  return { next: [...selected, key], overLimit: false }
}

export type LocalPickOutcome =
  | { kind: 'cancelled' }
  | { kind: 'none-valid' }
  | { kind: 'picked'; paths: string[]; truncated: boolean }

// The local-file source of the add menu: the dialog's answer checked by the
// backend, cut to the slots that remain.
export async function pickLocalFiles(
  remainingSlots: number,
  openDialog: (multiple: boolean) => Promise<string | string[] | null>,
  validate: (paths: string[]) => Promise<TaskFileEntry[]>,
): Promise<LocalPickOutcome> {
  const answer = await openDialog(remainingSlots > 1)
  const picked = answer === null ? [] : Array.isArray(answer) ? answer : [answer]
  if (picked.length === 0) return { kind: 'cancelled' }
  const valid = (await validate(picked)).map((file) => file.path)
  if (valid.length === 0) return { kind: 'none-valid' }
  return { kind: 'picked', paths: valid.slice(0, remainingSlots), truncated: valid.length > remainingSlots }
}
