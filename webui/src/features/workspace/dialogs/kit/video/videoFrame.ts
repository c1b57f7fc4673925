// Pieces the source-video dialogs share: the detail pictures' notice, the
// stored value of a select, and the placeholder a definition's field gives.
import { findFormField } from '../../../../../shared/forms/taskFormState'
import type { ProductDefinition, ProductPointsRuleRow } from '../../../../../shared/ipc/types'
import type { FrameSession } from '../frameState'
import type { WorkspaceProduct } from '../../../workspaceProduct'

// The properties every video dialog receives from the page.
export interface SourceVideoDialogProps {
  open: boolean
  onOpenChange: (open: boolean) => void
  product: WorkspaceProduct
  baseImagePathOverride?: string | null
  session: FrameSession | null
  pointsRules: readonly ProductPointsRuleRow[]
}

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

// The measured length in whole seconds, 2 to 15; null when unknown.
export function wholeSecondDuration(seconds: number | null | undefined): number | null {
  if (typeof seconds !== 'number' || !Number.isFinite(seconds)) return null
  return Math.min(15, Math.max(2, Math.round(seconds)))
}

// A random UUID; where the web view has none, the time in ms and a random
// hexadecimal number.
export function newBaseNameUuid(
  random: (() => string) | null = globalThis.crypto?.randomUUID?.bind(globalThis.crypto) ?? null,
  now: () => number = Date.now,
): string {
  if (random) return random()
  return `${now()}-${Math.floor(Math.random() * 0x100000000).toString(16)}`
}
