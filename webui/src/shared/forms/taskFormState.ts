// Form-state functions of product forms: initial values, option lists,
// dependent selects, emptiness and the conversion into task input.
import type { JsonObject, ProductDefinition, TaskFormField } from '../ipc/types'
import { parseColorPalette } from '../media/colorPalette'
import { isBrushMaskComplete, parseBrushMaskValue } from '../media/brushMaskValue'

export type FieldKind =
  | 'text'
  | 'number'
  | 'textarea'
  | 'radio'
  | 'checkbox'
  | 'select'
  | 'image_path'
  | 'image_select'
  | 'directory_path'
  | 'taskfile'
  | 'brush_mask_canvas'
  | 'color_palette'
  | 'switch'

export interface FormOption {
  label: string
  value: string
}

export type FormValues = Record<string, unknown>

const aliases: Record<string, FieldKind> = {
  number: 'number',
  float: 'number',
  imageselect: 'image_select',
  brushmaskcanvas: 'brush_mask_canvas',
  colorpalette: 'color_palette',
  toggle: 'switch',
  text: 'text',
  textarea: 'textarea',
  radio: 'radio',
  checkbox: 'checkbox',
  select: 'select',
  image_path: 'image_path',
  image_select: 'image_select',
  directory_path: 'directory_path',
  taskfile: 'taskfile',
  brush_mask_canvas: 'brush_mask_canvas',
  color_palette: 'color_palette',
  switch: 'switch',
}

const rawType = (type: unknown) => (typeof type === 'string' ? type.trim().toLowerCase() : '')

export function normalizeFieldType(type: unknown): FieldKind {
  return aliases[rawType(type)] ?? 'text'
}

const isText = (value: unknown): value is string => typeof value === 'string'
const isBlank = (value: unknown) => !isText(value) || value.trim() === ''
const isFiniteNumber = (value: unknown): value is number => typeof value === 'number' && Number.isFinite(value)
const isObject = (value: unknown): value is JsonObject =>
  typeof value === 'object' && value !== null && !Array.isArray(value)

function isListField(field: TaskFormField): boolean {
  const type = rawType(field.type)
  if (['checkbox', 'multi_select', 'taskfile', 'color_palette', 'colorpalette'].includes(type)) return true
  return (type === 'image_select' || type === 'imageselect') && field.multiple === true
}

export function emptyFieldValue(field: TaskFormField): unknown {
  if (isListField(field)) return []
  const kind = normalizeFieldType(field.type)
  if (kind === 'switch') return false
  if (kind === 'directory_path') return field.onlyCustomDirectory === true ? '' : '0'
  return ''
}

export function fieldDefaultValue(field: TaskFormField): unknown {
  const value = field.default
  if (value === undefined || value === null) return undefined
  if (isListField(field)) {
    if (Array.isArray(value)) return value.filter(isText)
    return isBlank(value) ? [] : [(value as string).trim()]
  }
  const type = rawType(field.type)
  if (type === 'number' || type === 'float' || type === 'int') {
    if (isFiniteNumber(value)) return String(value)
    return isText(value) ? value : undefined
  }
  const kind = normalizeFieldType(field.type)
  if (kind === 'directory_path') {
    if (isText(value)) return value
    return value === 0 || value === 1 ? String(value) : undefined
  }
  if (kind === 'switch') {
    if (typeof value === 'boolean') return value
    if (isText(value)) {
      const word = value.trim().toLowerCase()
      if (['true', '1', 'yes'].includes(word)) return true
      if (['false', '0', 'no'].includes(word)) return false
      return undefined
    }
    return isFiniteNumber(value) ? value !== 0 : undefined
  }
  if (value === true) return 'true'
  if (value === false) return ''
  if (isFiniteNumber(value)) return String(value)
  return isText(value) ? value : undefined
}

export function normalizeOptions(list: unknown): FormOption[] {
  if (!Array.isArray(list)) return []
  const options: FormOption[] = []
  for (const entry of list) {
    if (isText(entry)) {
      const text = entry.trim()
      if (text) options.push({ label: text, value: text })
      continue
    }
    if (!isObject(entry)) continue
    const label = 'label' in entry ? entry.label : entry.name
    const value = 'value' in entry ? entry.value : 'id' in entry ? entry.id : label
    if (isBlank(label) || isBlank(value)) continue
    options.push({ label: (label as string).trim(), value: (value as string).trim() })
  }
  return options
}

let storedUserLevel: string | undefined

// The signed-in user's membership level, set by the application frame.
export function setUserLevel(level: string | null | undefined): void {
  storedUserLevel = level ?? undefined
}

function filterByMembership(field: TaskFormField, list: unknown[], level: string | null | undefined): unknown[] {
  if (field.key.trim() !== 'model_key') return list
  const given = level ?? storedUserLevel
  const known = isText(given) && given.trim() !== '' ? given.trim() : undefined
  return list.filter((entry) => {
    if (!isObject(entry)) return true
    const levels = entry.userLevelOnly
    if (!Array.isArray(levels) || levels.length === 0) return true
    return known !== undefined && levels.some((l) => l != null && String(l).trim() === known)
  })
}

const textValue = (value: unknown) => (isText(value) ? value.trim() : '')

export function fieldOptions(
  field: TaskFormField | undefined,
  values?: FormValues,
  level?: string | null,
): FormOption[] {
  if (!field) return []
  if (!isBlank(field.dependsOn) && isObject(field.optionsByModel) && values) {
    const parent = textValue(values[(field.dependsOn as string).trim()])
    if (!parent) return []
    const entry = field.optionsByModel[parent]
    return Array.isArray(entry) ? normalizeOptions(filterByMembership(field, entry, level)) : []
  }
  return Array.isArray(field.options) ? normalizeOptions(filterByMembership(field, field.options, level)) : []
}

export function findFormField(product: ProductDefinition, key: string): TaskFormField | undefined {
  return product.form.fields.find((field) => field.key === key)
}

export function optionsForField(
  product: ProductDefinition,
  key: string,
  values?: FormValues,
  level?: string | null,
): FormOption[] {
  return fieldOptions(findFormField(product, key), values, level)
}

export function preferredDefaultValue(field: TaskFormField, values?: FormValues): string | undefined {
  if (!isBlank(field.dependsOn) && values && isObject(field.defaultByModel)) {
    const parent = values[(field.dependsOn as string).trim()]
    if (!isBlank(parent)) {
      const byModel = field.defaultByModel[(parent as string).trim()]
      if (!isBlank(byModel)) return (byModel as string).trim()
    }
  }
  if (!isBlank(field.default)) return (field.default as string).trim()
  return isFiniteNumber(field.default) ? String(field.default) : undefined
}

export function resolveSelectValue(
  field: TaskFormField,
  options: FormOption[],
  current: string,
  values?: FormValues,
): string {
  if (options.length === 0) return ''
  const offered = (value: string | undefined) => value !== undefined && options.some((o) => o.value === value)
  if (offered(current)) return current
  const preferred = preferredDefaultValue(field, values)
  return offered(preferred) ? (preferred as string) : options[0].value
}

const isChoiceField = (field: TaskFormField) => ['select', 'radio'].includes(normalizeFieldType(field.type))

export function initialFormValues(product: ProductDefinition): FormValues {
  const values: FormValues = {}
  for (const field of product.form.fields) {
    values[field.key] = fieldDefaultValue(field) ?? emptyFieldValue(field)
  }
  for (const field of product.form.fields) {
    if (!isChoiceField(field) || isBlank(field.dependsOn)) continue
    const options = fieldOptions(field, values)
    if (options.length > 0) values[field.key] = resolveSelectValue(field, options, textValue(values[field.key]), values)
  }
  return values
}

export function updateDependentSelects(
  fields: readonly TaskFormField[],
  values: FormValues,
  changedKey: string,
  newValue: unknown,
): FormValues {
  const next: FormValues = { ...values, [changedKey]: newValue }
  for (const field of fields) {
    if (!isChoiceField(field) || textValue(field.dependsOn) !== changedKey.trim()) continue
    const options = fieldOptions(field, next)
    if (options.length > 0) next[field.key] = resolveSelectValue(field, options, textValue(next[field.key]), next)
  }
  return next
}

export function applyOutputPolicyDefaults(product: ProductDefinition, input: JsonObject): JsonObject {
  const next: JsonObject = { ...input }
  const policy = product.outputPolicy
  if (policy?.enabled === true && isText(policy.directoryField)) {
    const key = policy.directoryField.trim()
    const current = next[key]
    if (current === undefined || current === null || (isText(current) && current.trim() === '')) {
      const fieldDefault = findFormField(product, key)?.default
      next[key] = isBlank(fieldDefault) ? '0' : (fieldDefault as string).trim()
    }
  }
  if (isBlank(next.model_key)) {
    const first = optionsForField(product, 'model_key')[0]
    if (first) next.model_key = first.value.trim()
  }
  return next
}

function switchIsOn(value: unknown): boolean {
  if (value === true) return true
  if (!isText(value)) return false
  const word = value.trim().toLowerCase()
  return word === 'true' || word === '1'
}

export function isFieldValueEmpty(field: TaskFormField, value: unknown): boolean {
  const kind = normalizeFieldType(field.type)
  if (kind === 'brush_mask_canvas') return !isBrushMaskComplete(parseBrushMaskValue(value))
  if (kind === 'color_palette') return parseColorPalette(value).length === 0
  if (kind === 'switch') {
    if (value === undefined) return field.required
    return field.required && !switchIsOn(value)
  }
  if (value === undefined || value === null) return true
  if (Array.isArray(value)) return value.length === 0
  if (typeof value === 'boolean') return field.required && !value
  return String(value).trim() === ''
}

export function formValuesToInput(fields: readonly TaskFormField[], values: FormValues): JsonObject {
  const input: JsonObject = {}
  for (const field of fields) {
    const value = values[field.key]
    if (normalizeFieldType(field.type) === 'switch') input[field.key] = switchIsOn(value)
    else if (value === undefined) input[field.key] = ''
    else if (isText(value)) input[field.key] = value.trim()
    else input[field.key] = value
  }
  return input
}

export { switchIsOn }
