// The web UI's points estimate. The backend's price is what is charged; this
// follows the same rules except where noted in the shared case table.
import type { JsonObject, ProductDefinition, ProductPointsRuleRow, Task } from '../ipc/types'
import { featureProductTypes } from '../features/vocabulary'
import { normalizeFieldType } from '../forms/taskFormState'
import { parseColorPalette } from '../media/colorPalette'
import { batchFilesOf } from '../tasks/batchSplit'

const maxIntegerFactor = 15

const isPlainObject = (value: unknown): value is JsonObject =>
  typeof value === 'object' && value !== null && !Array.isArray(value)

function asNumber(value: unknown): number {
  if (typeof value === 'number') return value
  if (typeof value === 'string' && value.trim() !== '') return Number(value)
  return Number.NaN
}

const textOf = (value: unknown): string => (value == null ? '' : String(value).trim())

export function findPointsRule(
  rules: readonly ProductPointsRuleRow[],
  productType: string,
  modelKey?: string | null,
): ProductPointsRuleRow | undefined {
  const type = productType.trim()
  const model = (modelKey ?? '').trim()
  const ofType = rules.filter((rule) => textOf(rule.productType) === type)
  return ofType.find((rule) => textOf(rule.modelKey) === model) ?? ofType.find((rule) => textOf(rule.modelKey) === '')
}

function candidateKeys(value: unknown): string[] {
  if (value === undefined || value === null) return []
  if (typeof value === 'number') return Number.isFinite(value) ? [String(value), String(Math.round(value))] : [String(value)]
  if (typeof value === 'boolean') return [value ? 'true' : 'false']
  return [String(value)]
}

export function pointsParamMultiplier(parameterRule: JsonObject, value: unknown): number {
  if (parameterRule.__multiplyByIntegerValue === true) {
    const number = asNumber(value)
    return Number.isFinite(number) && number >= 1 ? Math.min(maxIntegerFactor, Math.trunc(number)) : 1
  }
  for (const key of candidateKeys(value)) {
    if (!(key in parameterRule)) continue
    const factor = asNumber(parameterRule[key])
    // The first key present decides, even when its factor is unusable.
    return Number.isFinite(factor) && factor > 0 ? factor : 1
  }
  return 1
}

export function computePointsCost(pointsCost: unknown, params: unknown, input: JsonObject | null | undefined): number {
  const cost = asNumber(pointsCost)
  if (!(cost > 0)) return 0
  if (!isPlainObject(params) || Object.keys(params).length === 0) return Math.floor(cost + 0.5)
  let multiplier = 1
  for (const [key, parameterRule] of Object.entries(params)) {
    if (isPlainObject(parameterRule)) multiplier *= pointsParamMultiplier(parameterRule, input?.[key])
  }
  return Math.floor(cost * multiplier + 0.5)
}

export function pointsPerTask(
  rules: readonly ProductPointsRuleRow[],
  productType: string,
  modelKey: string | null | undefined,
  input: JsonObject | null | undefined,
): number {
  const rule = findPointsRule(rules, productType, modelKey)
  return rule ? computePointsCost(rule.pointsCost, rule.pointsCostParams, input) : 0
}

export function ruleHasParam(rule: ProductPointsRuleRow | undefined, key: string): boolean {
  return isPlainObject(rule?.pointsCostParams) && key in rule.pointsCostParams
}

export function taskUnitCount(product: ProductDefinition, formValues: JsonObject): number {
  if (product.executionMode !== 'cloud') return 1
  if (product.productType === featureProductTypes.batchColorReplace) {
    const field = product.form.fields.find((f) => normalizeFieldType(f.type) === 'color_palette')
    return Math.max(1, field ? parseColorPalette(formValues[field.key]).length : 0)
  }
  return Math.max(1, batchFilesOf(product, formValues)?.paths.length ?? 0)
}

export function displayedPointsSpent(task: Pick<Task, 'executorType' | 'input' | 'pointsSpent'>): number {
  if (task.executorType !== 'cloud') return 0
  if (task.input?.__cloudPointsDebited === false) return 0
  return task.pointsSpent ?? 0
}
