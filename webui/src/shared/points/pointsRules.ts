// The web UI's points price: the backend's rule (products/points_pricing)
// step by step, so a price shown before submission is the one charged. Both
// run the case table of tests/fixtures/pricing_cases.json.
import type { JsonObject, ProductDefinition, ProductPointsRuleRow, Task } from '../ipc/types'
import { featureProductTypes } from '../features/vocabulary'
import { normalizeFieldType } from '../forms/taskFormState'
import { parseColorPalette } from '../media/colorPalette'
import { batchFilesOf } from '../tasks/batchSplit'

const maxIntegerFactor = 15
const maxScreenCount = 15
const maxPrice = 2147483647
const detailScreenCountKey = 'detail_screen_count'
const multiplyByIntegerKey = '__multiplyByIntegerValue'

const isPlainObject = (value: unknown): value is JsonObject =>
  typeof value === 'object' && value !== null && !Array.isArray(value)

const textOf = (value: unknown): string => (value == null ? '' : String(value).trim())
const clamp = (value: number, low: number, high: number) => Math.min(high, Math.max(low, value))

// Drops one leading '+'; undefined when a second sign follows it or nothing is left.
function withoutPlus(text: string): string | undefined {
  const body = text.startsWith('+') ? text.slice(1) : text
  if (body === '' || (body !== text && /^[+-]/.test(body))) return undefined
  return body
}

// A floating-point literal taking the whole text ("inf" and "nan" included); no blanks are removed.
const floatLiteral = /^-?(?:(?:\d+\.?\d*|\.\d+)(?:[eE][+-]?\d+)?|inf(?:inity)?|nan(?:\(\w*\))?)$/i
function parseFloatText(text: string): number | undefined {
  const body = withoutPlus(text)
  if (body === undefined || !floatLiteral.test(body)) return undefined
  const magnitude = body.replace(/^-/, '').toLowerCase()
  if (magnitude.startsWith('nan')) return Number.NaN
  const value = magnitude.startsWith('inf') ? Number.POSITIVE_INFINITY : Number(magnitude)
  return body.startsWith('-') ? -value : value
}

// Optional sign, then digits only, within 32 bits.
function parseIntegerText(text: string): number | undefined {
  const body = withoutPlus(text)
  if (body === undefined || !/^-?\d+$/.test(body)) return undefined
  const value = Number(body)
  return value >= -2147483648 && value <= maxPrice ? value : undefined
}

// The number of detail screens ordered, 1 to 15.
export function detailScreenCount(value: unknown): number {
  if (typeof value === 'string') {
    const count = parseIntegerText(value)
    return count === undefined ? 1 : clamp(count, 1, maxScreenCount)
  }
  if (typeof value === 'number' && !Number.isNaN(value)) return clamp(Math.trunc(value), 1, maxScreenCount)
  return 1
}

function integerMultiplier(value: unknown): number {
  let factor = 1
  if (typeof value === 'number') factor = value
  else if (typeof value === 'string') factor = parseFloatText(value) ?? 1
  return Number.isNaN(factor) ? 1 : Math.floor(clamp(factor, 1, maxIntegerFactor))
}

// Compact JSON with object keys in byte order, as the backend writes a value.
function canonicalJson(value: unknown): string {
  if (Array.isArray(value)) return `[${value.map(canonicalJson).join(',')}]`
  if (isPlainObject(value)) {
    const keys = Object.keys(value).sort((a, b) => (a < b ? -1 : a > b ? 1 : 0))
    return `{${keys.map((key) => `${JSON.stringify(key)}:${canonicalJson(value[key])}`).join(',')}}`
  }
  return JSON.stringify(value) ?? 'null'
}

// A text looks itself up; any other value by its compact JSON text.
const lookupKey = (value: unknown): string | undefined =>
  value === undefined ? undefined : typeof value === 'string' ? value : canonicalJson(value)

function factorFor(parameterRule: JsonObject, key: string | undefined): number {
  if (key === undefined || !Object.hasOwn(parameterRule, key)) return 1
  const raw = parameterRule[key]
  const factor = typeof raw === 'number' ? raw : typeof raw === 'string' ? parseFloatText(raw) : undefined
  return factor !== undefined && factor > 0 ? factor : 1
}

// Half away from zero, as C's round.
const roundHalfAway = (value: number) => Math.sign(value) * Math.round(Math.abs(value))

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

function priceWithParameters(pointsCost: number, parameters: JsonObject, input: unknown): number {
  let multiplier = 1
  const names = Object.keys(parameters).sort((a, b) => (a < b ? -1 : a > b ? 1 : 0))
  for (const name of names) {
    const parameterRule = parameters[name]
    if (!isPlainObject(parameterRule)) continue
    const value = isPlainObject(input) && Object.hasOwn(input, name) ? input[name] : undefined
    multiplier *= parameterRule[multiplyByIntegerKey] === true ? integerMultiplier(value) : factorFor(parameterRule, lookupKey(value))
  }
  const price = roundHalfAway(multiplier * pointsCost)
  return Number.isNaN(price) ? 0 : clamp(price, 0, maxPrice)
}

// The price of one task under `rules`, never below 0.
export function pointsPerTask(
  rules: readonly ProductPointsRuleRow[],
  productType: string,
  modelKey: string | null | undefined,
  input: JsonObject | null | undefined,
): number {
  const type = productType.trim()
  const rule = findPointsRule(rules, type, modelKey)
  if (!rule) return 0
  const parameters = rule.pointsCostParams
  // The detail-image product is priced per screen unless its own parameters
  // already count the screens.
  const perScreen = type === featureProductTypes.productDetailImage && !(isPlainObject(parameters) && detailScreenCountKey in parameters)
  let working: unknown = input
  let screens = 1
  if (perScreen && isPlainObject(input) && Object.hasOwn(input, detailScreenCountKey)) {
    const { [detailScreenCountKey]: count, ...rest } = input
    screens = detailScreenCount(count)
    working = rest
  }
  const given = rule.pointsCost
  const cost = typeof given === 'number' ? (Number.isInteger(given) ? given : 0) : (parseIntegerText(given) ?? 0)
  let price = cost
  if (cost > 0 && isPlainObject(parameters) && Object.keys(parameters).length > 0) price = priceWithParameters(cost, parameters, working)
  if (perScreen) price = clamp(price * screens, 0, maxPrice)
  return Math.max(price, 0)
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
