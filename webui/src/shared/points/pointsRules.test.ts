import { describe, expect, it } from 'vitest'
import pricing from '../../../../tests/fixtures/pricing_cases.json'
import type { JsonObject, ProductDefinition, ProductPointsRuleRow } from '../ipc/types'
import { featureProductTypes } from '../features/vocabulary'
import { displayedPointsSpent, findPointsRule, pointsPerTask, ruleHasParam, taskUnitCount } from './pointsRules'

interface PricingCase {
  name: string
  rules: ProductPointsRuleRow[]
  productType: string
  modelKey: string
  input: JsonObject
  expected: number
}

// The one case JavaScript cannot read as the backend does: a JSON number
// written 2.0 parses as 2. The page sends 2, which both price alike.
const unreadableInJavaScript = new Set(['fractional input looks up its decimal form'])

const shared = pricing.cases as PricingCase[]
const rule = (pointsCostParams: unknown): ProductPointsRuleRow[] => [
  { productType: 'cloud.a', modelKey: '', pointsCost: 10, pointsCostParams },
]

describe('points estimate', () => {
  it.each(shared.filter((c) => !unreadableInJavaScript.has(c.name)))('$name', (c) => {
    expect(pointsPerTask(c.rules, c.productType, c.modelKey, c.input)).toBe(c.expected)
  })

  it('prices the value the page sends for 2.0 as the backend prices 2', () => {
    const [fractional] = shared.filter((c) => unreadableInJavaScript.has(c.name))
    const sent = JSON.parse(JSON.stringify(fractional.input)) as JsonObject
    const integral = shared.find((c) => c.name === 'integer input looks up its digits')!
    expect(sent).toEqual(integral.input)
    expect(pointsPerTask(fractional.rules, fractional.productType, fractional.modelKey, sent)).toBe(integral.expected)
  })

  // Values the page may hold that JSON cannot: lookups as the backend makes them.
  it.each([
    ['a fraction looks up its own text', rule({ duration: { '5': 2, '4.6': 3 } }), { duration: 4.6 }, 30],
    ['a list looks up its JSON text', rule({ sizes: { 'a,b': 2, '["a","b"]': 3 } }), { sizes: ['a', 'b'] }, 30],
    ['an object looks up its JSON text with sorted keys', rule({ box: { '{"a":1,"b":2}': 2 } }), { box: { b: 2, a: 1 } }, 20],
    ['an undefined value counts as absent', rule({ n: { null: 2 } }), { n: undefined }, 10],
    ['a rule price given as text', [{ productType: 'cloud.a', pointsCost: '12' }], {}, 12],
  ])('%s', (_, rules, input, price) => {
    expect(pointsPerTask(rules as ProductPointsRuleRow[], 'cloud.a', '', input as JsonObject)).toBe(price)
  })

  it('finds no rule for an empty catalog and reports parameters of a rule', () => {
    expect(findPointsRule([], 'cloud.a', 'm')).toBeUndefined()
    const withScreens = { productType: 'd', pointsCost: 1, pointsCostParams: { detail_screen_count: {} } }
    expect(ruleHasParam(withScreens, 'detail_screen_count')).toBe(true)
    expect(ruleHasParam({ productType: 'd', pointsCost: 1 }, 'detail_screen_count')).toBe(false)
  })
})

const product = (overrides: Partial<ProductDefinition>): ProductDefinition => ({
  productType: 'cloud.x',
  executionMode: 'cloud',
  form: { fields: [] },
  ...overrides,
})

describe('task units', () => {
  const palette = { key: 'colors', label: 'Colors', type: 'ColorPalette', required: true }
  const batch = { enabled: true, splitMode: 'per_file', sourceField: ' files ', inputField: 'image' }

  it.each([
    ['four colours of a batch colour product', product({ productType: featureProductTypes.batchColorReplace, form: { fields: [palette] } }), { colors: '#ff0000,#00ff00 #0000ff，#123456' }, 4],
    ['no colour', product({ productType: featureProductTypes.batchColorReplace, form: { fields: [palette] } }), { colors: [] }, 1],
    ['three files of a per-file batch', product({ batchPolicy: batch }), { files: ['/a', '/b', ' /c '] }, 3],
    ['no file of a per-file batch', product({ batchPolicy: batch }), { files: [] }, 1],
    ['a disabled batch policy', product({ batchPolicy: { ...batch, enabled: false } }), { files: ['/a', '/b'] }, 1],
    ['a local product', product({ executionMode: 'local', batchPolicy: batch }), { files: ['/a', '/b'] }, 1],
  ])('counts %s', (_, p, values, count) => {
    expect(taskUnitCount(p, values)).toBe(count)
  })
})

describe('displayed points', () => {
  it.each([
    [{ executorType: 'cloud', pointsSpent: 12, input: {} }, 12],
    [{ executorType: 'cloud', pointsSpent: 12, input: { __cloudPointsDebited: false } }, 0],
    [{ executorType: 'cloud', input: {} }, 0],
    [{ executorType: 'local', pointsSpent: 12, input: {} }, 0],
  ])('shows %j as %s', (task, points) => {
    expect(displayedPointsSpent(task)).toBe(points)
  })
})
