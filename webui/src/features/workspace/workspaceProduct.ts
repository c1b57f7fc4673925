// The library product as the workspace reads it.
import type { JsonObject } from '../../shared/ipc/types'

export interface WorkspaceProduct {
  id: string
  name: string
  sellingPoints: string
  baseImagePath: string
  productDirPath: string
  updatedAt: string
}

const text = (value: unknown) => (typeof value === 'string' ? value : typeof value === 'number' ? String(value) : '')

export function toWorkspaceProduct(record: JsonObject | null | undefined): WorkspaceProduct | null {
  if (!record || text(record.id) === '') return null
  return {
    id: text(record.id),
    name: text(record.name),
    sellingPoints: text(record.sellingPoints),
    baseImagePath: text(record.baseImagePath),
    productDirPath: text(record.productDirPath),
    updatedAt: text(record.updatedAt),
  }
}
