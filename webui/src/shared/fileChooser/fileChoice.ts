// What the in-page chooser decides, apart from how it looks: the listing it
// asks for, the selection it keeps and the answer it gives, shaped as the
// native dialog answers (null when cancelled, one path, or a list).
import type { FileDialogOptions } from '../ipc/types'

export type DialogAnswer = string | string[] | null

// The union of the filters' extensions; none when any filter admits every file.
export function extensionsOf(options: Readonly<FileDialogOptions>): string[] {
  const extensions = (options.filters ?? []).flatMap((filter) => filter.extensions)
  return extensions.includes('*') ? [] : [...new Set(extensions.map((extension) => extension.toLowerCase()))]
}

export function isAbsolutePath(path: string): boolean {
  return path.startsWith('/') && !path.includes('\0')
}

// Splits "/a/b/c.png" into its folder and last name; the root keeps itself.
export function splitPath(path: string): { folder: string; name: string } {
  const trimmed = path.length > 1 ? path.replace(/\/+$/, '') : path
  const slash = trimmed.lastIndexOf('/')
  return { folder: slash <= 0 ? '/' : trimmed.slice(0, slash), name: trimmed.slice(slash + 1) }
}

// A click on a file: one-file dialogs keep only it, multi-select toggles it.
export function toggleSelection(selected: readonly string[], path: string, multiple: boolean): string[] {
  if (!multiple) return selected.length === 1 && selected[0] === path ? [] : [path]
  return selected.includes(path) ? selected.filter((item) => item !== path) : [...selected, path]
}

// The dialog's answer for the current folder and selection; null while
// nothing can be chosen.
export function answerOf(options: Readonly<FileDialogOptions>, folder: string | null, selected: readonly string[]): DialogAnswer {
  const chosen = options.directory ? (folder === null ? [] : [folder]) : [...selected]
  if (chosen.length === 0) return null
  return options.multiple ? chosen : chosen[0]
}
