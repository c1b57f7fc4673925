// Which files a deletion of canvas items may remove with them: local files
// strictly inside the product's folder, as their paths are written. The
// backend checks each again on disk, links resolved, before it removes one.
import { isPlaceholderPath } from '../../shared/snapshot/workspaceSnapshot'

export interface DeletionFiles {
  // Removed with "Delete files too".
  deletable: string[]
  // Local files outside the folder: their items leave the canvas only.
  kept: string[]
}

const isLocalFile = (path: string) => path !== '' && !isPlaceholderPath(path) && !/^(https?|data|blob):/i.test(path)

const segmentsOf = (path: string) => path.replace(/\\/g, '/').split('/')

// Path components, empty ones left out but for the root's.
const componentsOf = (path: string) => segmentsOf(path.trim()).filter((part, index) => part !== '' || index === 0)

// The path below `folder` of a file strictly inside it, else null.
export function pathInsideFolder(path: string, folder: string): string | null {
  if (folder.trim() === '') return null
  const base = componentsOf(folder)
  const parts = componentsOf(path)
  if (parts.some((part) => part === '..' || part === '.')) return null
  const inside = parts.length > base.length && base.every((part, index) => parts[index] === part)
  return inside ? parts.slice(base.length).join('/') : null
}

export const isInsideFolder = (path: string, folder: string) => pathInsideFolder(path, folder) !== null

export function deletionFiles(paths: readonly string[], productDir: string): DeletionFiles {
  const files = [...new Set(paths.map((path) => path.trim()).filter(isLocalFile))]
  return {
    deletable: files.filter((file) => isInsideFolder(file, productDir)),
    kept: files.filter((file) => !isInsideFolder(file, productDir)),
  }
}
