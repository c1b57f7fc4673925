import { describe, expect, it } from 'vitest'
import type { ProductDefinition } from '../../shared/ipc/types'
import { cloudPointsSummary, failureText, formMatchesProduct, packageOfProduct } from './taskDialogModel'

const product = (productType: string, extra: Record<string, unknown> = {}) =>
  ({ productType, form: { fields: [{ key: 'a', label: 'a', type: 'text', required: false }] }, ...extra }) as ProductDefinition

describe('task dialog rules', () => {
  it('matches the package by id and version', () => {
    const packages = [{ id: 'pkg', version: '1.0.0' }, { id: 'pkg', version: '2.0.0' }]
    expect(packageOfProduct(product('p', { productPackageRef: 'pkg@2.0.0' }), packages)).toBe(packages[1])
    expect(packageOfProduct(product('p', { productPackageRef: 'pkg@3' }), packages)).toBeNull()
    expect(packageOfProduct(null, packages)).toBeNull()
  })

  it('keeps form values only when their keys are exactly the fields', () => {
    expect(formMatchesProduct({ a: 'x' }, product('p'))).toBe(true)
    expect(formMatchesProduct({}, product('p'))).toBe(false)
    expect(formMatchesProduct({ a: 'x', b: 1 }, product('p'))).toBe(false)
  })

  it('prices a cloud product per task times the batch size, with the model key', () => {
    const cloud = product('cloud.x', {
      executionMode: 'cloud',
      batchPolicy: { enabled: true, splitMode: 'per_file', sourceField: 'files' },
    })
    const rules = [
      { productType: 'cloud.x', pointsCost: 5 },
      { productType: 'cloud.x', modelKey: 'pro', pointsCost: 9 },
    ]
    expect(cloudPointsSummary(cloud, { files: ['/a.png', '/b.png', '/c.png'], model_key: 'pro' }, rules, undefined)).toEqual({
      perTask: 9,
      taskCount: 3,
      total: 27,
      balance: 0,
    })
    expect(cloudPointsSummary(product('local'), {}, rules, 10)).toBeNull()
  })

  it.each([
    [new Error('broke'), 'broke'],
    ['denied', 'denied'],
    [undefined, ''],
    [{ message: 'x' }, ''],
  ])('reads the failure %j as %j', (failure, text) => {
    expect(failureText(failure)).toBe(text)
  })
})
