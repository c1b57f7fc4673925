import { describe, expect, it } from 'vitest'
import type { JsonObject, ProductDefinition, ProductPointsRuleRow } from '../ipc/types'
import pricing from './pricing_cases.json'
import { displayedPointsSpent, findPointsRule, pointsPerTask, ruleHasParam, taskUnitCount, toStringList } from './pointsRules'

interface PricingCase {
  name: string
  rules: ProductPointsRuleRow[]
  productType: string
  modelKey: string
  input: JsonObject
  price: number
  webuiPrice?: number
}

const cases = pricing.cases as PricingCase[]

describe('points estimate', () => {
  it.each(cases)('$name', (c) => {
    expect(pointsPerTask(c.rules, c.productType, c.modelKey, c.input)).toBe(c.webuiPrice ?? c.price)
  })

  it('finds no rule for an empty catalog and reports parameters of a rule', () => {
    expect(findPointsRule([], 'cloud.a', 'm')).toBeUndefined()
    const rule = { productType: 'd', pointsCost: 1, pointsCostParams: { detail_screen_count: {} } }
    expect(ruleHasParam(rule, 'detail_screen_count')).toBe(true)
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
    ['four colours of a batch colour product', product({ productType: 'cloud.batch_color_replace', form: { fields: [palette] } }), { colors: '#ff0000,#00ff00 #0000ff，#123456' }, 4],
    ['no colour', product({ productType: 'cloud.batch_color_replace', form: { fields: [palette] } }), { colors: [] }, 1],
    ['three files of a per-file batch', product({ batchPolicy: batch }), { files: ['/a', '/b', ' /c '] }, 3],
    ['no file of a per-file batch', product({ batchPolicy: batch }), { files: [] }, 1],
    ['a disabled batch policy', product({ batchPolicy: { ...batch, enabled: false } }), { files: ['/a', '/b'] }, 1],
    ['a local product', product({ executionMode: 'local', batchPolicy: batch }), { files: ['/a', '/b'] }, 1],
  ])('counts %s', (_, p, values, count) => {
    expect(taskUnitCount(p, values)).toBe(count)
  })

  it.each([
    [[' a ', '', 3], ['a', '3']],
    [' b ', ['b']],
    ['  ', []],
    [7, []],
  ])('reads %j as the list %j', (value, list) => {
    expect(toStringList(value)).toEqual(list)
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
