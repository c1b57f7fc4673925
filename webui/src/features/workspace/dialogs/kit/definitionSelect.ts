// A select of a product definition's field, as the feature dialogs show it.
import { useEffect, useMemo, useState } from 'react'
import { findFormField, optionsForField, resolveSelectValue, type FormOption } from '../../../../shared/forms/taskFormState'
import type { ProductDefinition } from '../../../../shared/ipc/types'

// A select of the definition's field: its options (`fallback`, a stable list,
// when the definition offers none) and the resolved value. With
// `parentValue`, a field that depends on another offers the list for that
// value (`optionsByModel`). `initial` is the choice before the user picks one.
export function useDefinitionSelect(
  definition: ProductDefinition | null,
  key: string,
  fallback?: readonly FormOption[],
  parentValue?: string,
  initial = '',
) {
  const [choice, setChoice] = useState(initial)
  const field = definition ? findFormField(definition, key) : undefined
  const parentKey = parentValue === undefined ? '' : (field?.dependsOn ?? '').trim()
  const own = useMemo(
    () => (definition ? optionsForField(definition, key, parentKey ? { [parentKey]: parentValue } : undefined) : []),
    [definition, key, parentKey, parentValue],
  )
  const options = own.length === 0 && fallback ? (fallback as FormOption[]) : own
  const value = field
    ? resolveSelectValue(field, options, choice, parentKey ? { [parentKey]: parentValue } : undefined)
    : (options.find((option) => option.value === choice) ?? options[0])?.value ?? ''
  useEffect(() => {
    if (options.length > 0 && value !== choice) setChoice(value)
  }, [options, value, choice])
  return { options, value, choice, setChoice }
}
