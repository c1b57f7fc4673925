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

// The backend's table prices what is charged. The estimate differs where
// documented: it never multiplies by detail screens, has no upper cap, and
// JavaScript numbers cannot tell 2.0 from 2.
const estimateDifferences: Record<string, number> = {
  'fractional input looks up its decimal form': 30,
  'huge factors saturate': Number.POSITIVE_INFINITY,
  'detail screens from text': 20,
  'detail screens limited to 15': 20,
  'screen count text 3': 1,
  'screen count number 3.7 truncates': 1,
  'screen count text with plus sign': 1,
  'screen count text with leading zeros': 1,
  'screen count beyond 32 bits counts 15': 1,
}

const shared = pricing.cases as PricingCase[]
const rule = (pointsCostParams: unknown): ProductPointsRuleRow[] => [
  { productType: 'cloud.a', modelKey: '', pointsCost: 10, pointsCostParams },
]

describe('points estimate', () => {
  it('names only cases of the shared table as differences', () => {
    const names = new Set(shared.map((c) => c.name))
    expect(Object.keys(estimateDifferences).filter((name) => !names.has(name))).toEqual([])
  })

  it.each(shared)('$name', (c) => {
    expect(pointsPerTask(c.rules, c.productType, c.modelKey, c.input)).toBe(estimateDifferences[c.name] ?? c.expected)
  })

  // Lookups only the estimate makes (the backend prices each of these at 10).
  it.each([
    ['tries the rounded key of a fraction', rule({ duration: { '5': 2 } }), { duration: 4.6 }, 20],
    ['takes the first key present even when its factor is unusable', rule({ duration: { '4.6': 'x', '5': 2 } }), { duration: 4.6 }, 10],
    ['joins a list by commas', rule({ sizes: { 'a,b': 2 } }), { sizes: ['a', 'b'] }, 20],
  ])('%s', (_, rules, input, price) => {
    expect(pointsPerTask(rules, 'cloud.a', '', input)).toBe(price)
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
