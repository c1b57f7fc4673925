// The library picture picker's data: the items it offers, their loading on
// every opening, and an uploaded picture checked like a task file.
import { useEffect, useState } from 'react'
import { useTranslation } from 'react-i18next'
import { toast } from 'sonner'
import { extraImageExtensions, extraImageMaxFileSize } from '../../../shared/features/vocabulary'
import { ipc } from '../../../shared/ipc'
import type { JsonObject } from '../../../shared/ipc/types'
import { fileStemOf } from './submitSteps'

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
        if (current) toast.error(error instanceof Error && error.message ? error.message : t(loadFailedKey))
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

// One picture from the file dialog, checked for its extension and 10 MiB;
// undefined when cancelled, null when refused.
export async function pickUploadedPicture(): Promise<PictureChoice | null | undefined> {
  const answer = await ipc.openFileDialog({ multiple: false, directory: false, filters: [imageFilter] })
  const path = Array.isArray(answer) ? answer[0] : answer
  if (!path) return undefined
  const accepted = await ipc.validateTaskFiles([path], extraImageExtensions, extraImageMaxFileSize)
  const file = Array.isArray(accepted) ? accepted[0] : undefined
  if (!file?.path) return null
  return { selectedId: null, picture: file.path, uploadedName: fileStemOf(file.path) }
}
