// The library picture picker's data: the items it offers, their loading on
// every opening, and an uploaded picture checked like a task file.
import { useEffect, useState } from 'react'
import { useTranslation } from 'react-i18next'
import { toast } from 'sonner'
import { extraImageExtensions, extraImageMaxFileSize } from '../../../../../shared/features/vocabulary'
import { ipc } from '../../../../../shared/ipc'
import type { JsonObject } from '../../../../../shared/ipc/types'
import { errorObjectMessageOf, fileStemOf, readinessStep, safeFileStem, type Check, type ReadinessKeys } from '../submitSteps'

export interface LibraryPicture {
  id: string
  name: string
  status: string
  imagePath: string
  updatedAt: string
}

const text = (value: unknown) => (typeof value === 'string' ? value : typeof value === 'number' ? String(value) : '')

export function toLibraryPicture(record: JsonObject): LibraryPicture {
  return {
    id: text(record.id),
    name: text(record.name),
    status: text(record.status),
    imagePath: text(record.imagePath),
    updatedAt: text(record.updatedAt),
  }
}

// Finished items with a picture whose name holds the search text, any case.
export function shownLibraryPictures(items: readonly LibraryPicture[], search: string): LibraryPicture[] {
  const needle = search.trim().toLowerCase()
  return items.filter(
    (item) => item.status === 'success' && item.imagePath.trim() !== '' && item.name.toLowerCase().includes(needle),
  )
}

// The chosen picture: a library item, or an uploaded file and its stem.
export interface PictureChoice {
  selectedId: string | null
  picture: string
  uploadedName: string
}

export const noPictureChoice: PictureChoice = { selectedId: null, picture: '', uploadedName: '' }

export const choiceOfItem = (item: LibraryPicture): PictureChoice => ({ selectedId: item.id, picture: item.imagePath, uploadedName: '' })

// The chosen picture's caption: the item's name, the uploaded name, else the
// picture's stem; empty when none of them is known.
export function choiceTitle(choice: PictureChoice, items: readonly LibraryPicture[]): string {
  const item = choice.selectedId === null ? undefined : items.find((entry) => entry.id === choice.selectedId)
  if (item) return item.name
  return choice.uploadedName || fileStemOf(choice.picture)
}

// The items of the library, loaded on every opening; an answer that comes
// after the dialog closed is dropped.
export function useLibraryPictures(open: boolean, load: () => Promise<JsonObject[]>, loadFailedKey: string) {
  const { t } = useTranslation()
  const [items, setItems] = useState<LibraryPicture[]>([])
  const [loading, setLoading] = useState(false)
  useEffect(() => {
    if (!open) return
    let current = true
    setItems([])
    setLoading(true)
    load()
      .then((list) => {
        if (current) setItems((Array.isArray(list) ? list : []).map(toLibraryPicture))
      })
      .catch((error: unknown) => {
        if (current) toast.error(errorObjectMessageOf(error, t(loadFailedKey)))
      })
      .finally(() => {
        if (current) setLoading(false)
      })
    return () => {
      current = false
      setLoading(false)
    }
  }, [open, load, loadFailedKey, t])
  return { items, loading }
}

const imageFilter = { name: 'Images', extensions: extraImageExtensions }

// One picture from the file dialog, checked for its extension and 10 MiB:
// the accepted path; undefined when cancelled, null when refused.
export async function pickCheckedPicture(): Promise<string | null | undefined> {
  const answer = await ipc.openFileDialog({ multiple: false, directory: false, filters: [imageFilter] })
  const path = Array.isArray(answer) ? answer[0] : answer
  if (!path) return undefined
  const accepted = await ipc.validateTaskFiles([path], extraImageExtensions, extraImageMaxFileSize)
  const file = Array.isArray(accepted) ? accepted[0] : undefined
  return file?.path ? file.path : null
}

// An uploaded library picture: the checked file and its stem.
export async function pickUploadedPicture(): Promise<PictureChoice | null | undefined> {
  const path = await pickCheckedPicture()
  if (typeof path !== 'string') return path
  return { selectedId: null, picture: path, uploadedName: fileStemOf(path) }
}

// What the submit checks of a library picture dialog read.
export interface LibraryPictureSubmitContext {
  token: string
  definitionLoaded: boolean
  picture: string
  productDirPath: string
  chosenPicture: string
  points: number
  balance: number
}

type LibraryPictureCheck = 'token' | 'definition' | 'picture' | 'folder' | 'chosen' | 'points'

// The dialog's texts of the checks that differ between libraries.
export interface LibraryPictureCheckKeys {
  token: string
  definition: string
  folder: string
  chosen: string
}

export function libraryPictureChecks(keys: LibraryPictureCheckKeys): Record<LibraryPictureCheck, Check<LibraryPictureSubmitContext>> {
  return {
    token: (c) => (c.token ? undefined : { key: keys.token }),
    definition: (c) => (c.definitionLoaded ? undefined : { key: keys.definition }),
    picture: (c) => (c.picture ? undefined : { key: 'productWorkspace.shared.missingBaseImage' }),
    folder: (c) => (c.productDirPath.trim() ? undefined : { key: keys.folder }),
    chosen: (c) => (c.chosenPicture.trim() ? undefined : { key: keys.chosen }),
    points: (c) =>
      c.points > c.balance ? { key: 'productWorkspace.shared.insufficientPoints', params: { cost: c.points, balance: c.balance } } : undefined,
  }
}

// The dialog's task: its product type, the texts of its checks and outcomes,
// and its input from the form.
export interface LibraryPictureTask {
  productType: string
  checks: ReturnType<typeof libraryPictureChecks>
  readinessKeys: ReadinessKeys
  suffixKey: string
  captionKey: string
  successKey: string
  failureKey: string
  inputOf: (form: LibraryPictureForm) => JsonObject
}

// The form as a task input reads it; `suffix` and `fallbackStem` are translated.
export interface LibraryPictureForm {
  picture: string
  chosenPicture: string
  modelKey: string
  ratio: string
  extraPrompt: string
  productDirPath: string
  suffix: string
  fallbackStem: string
}

// Points come before readiness in these dialogs.
export const libraryPictureCheckOrder = ['token', 'definition', 'picture', 'folder', 'chosen', 'points', readinessStep] as const

// The file stem of a task's result: the product picture's stem and the
// translated suffix, as one safe name component.
export const suffixedPictureStem = (picture: string, suffix: string, fallbackStem: string) =>
  safeFileStem(`${fileStemOf(picture)}${suffix}`, `${fallbackStem}${suffix}`)
