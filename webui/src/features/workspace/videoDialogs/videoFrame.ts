// Pieces the source-video dialogs share: the detail pictures' notice, the
// stored value of a select, and the placeholder a definition's field gives.
import { findFormField } from '../../../shared/forms/taskFormState'
import type { ProductDefinition } from '../../../shared/ipc/types'

export const detailPicturesWarning = { key: 'productWorkspace.shared.extraImagesMax', params: { max: 3 } }

// A select's value: the resolved one while it has options, else what was
// chosen before.
export const storedChoice = (select: { options: readonly unknown[]; value: string; choice: string }) =>
  select.options.length > 0 ? select.value : select.choice

// The trimmed placeholder of the definition's field, else the fallback text.
export function fieldPlaceholder(definition: ProductDefinition | null, key: string, fallback: string): string {
  const text = definition ? findFormField(definition, key)?.placeholder : undefined
  return (typeof text === 'string' && text.trim()) || fallback
}
