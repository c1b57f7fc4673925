// The per-file batch split of a product's batch policy: which form field
// holds the files, which input key each task reads its file from.
import type { JsonObject, ProductDefinition } from '../ipc/types'

const textOf = (value: unknown): string => (value == null ? '' : String(value).trim())

export function toStringList(value: unknown): string[] {
  if (Array.isArray(value)) {
    return value.map((entry) => (typeof entry === 'string' ? entry.trim() : textOf(entry))).filter(Boolean)
  }
  return typeof value === 'string' && value.trim() ? [value.trim()] : []
}

export interface BatchFiles {
  sourceField: string
  inputField: string
  paths: string[]
}

export function batchFilesOf(product: ProductDefinition, formValues: JsonObject): BatchFiles | undefined {
  const policy = product.batchPolicy
  if (policy?.enabled !== true || policy.splitMode !== 'per_file') return undefined
  const source = textOf(policy.sourceField)
  const input = textOf(policy.inputField)
  const sourceField = source || input
  if (!sourceField) return undefined
  return { sourceField, inputField: input || source, paths: toStringList(formValues[sourceField]) }
}

// One input per file, each with its file under the input key and without the
// source list; the prepared input alone when there is no split.
export function splitTaskInputs(product: ProductDefinition, prepared: JsonObject, formValues: JsonObject): JsonObject[] {
  const split = batchFilesOf(product, formValues)
  if (!split || split.paths.length === 0) return [prepared]
  return split.paths.map((path) => {
    const input: JsonObject = { ...prepared, [split.inputField]: path }
    if (split.sourceField !== split.inputField) delete input[split.sourceField]
    return input
  })
}
