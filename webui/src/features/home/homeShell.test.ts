import { describe, expect, it } from 'vitest'
import type { ProductDefinition } from '../../shared/ipc/types'
import { cloudPointsSummary, formMatchesProduct, namedProducts, packageOfProduct, productsOfCategory } from './homeShell'

const product = (productType: string, extra: Record<string, unknown> = {}) =>
  ({ productType, form: { fields: [{ key: 'a', label: 'a', type: 'text', required: false }] }, ...extra }) as ProductDefinition

describe('home shell helpers', () => {
  it('finds the products of a category by reference id, or by name without references', () => {
    const products = [
      product('p1', { productCategoryId: ' c1 ', productCategory: 'X' }),
      product('p2', { productCategoryId: 'c2' }),
      product('p3', { productCategoryId: 'c1', listShow: false }),
      product('p4', { productCategory: 'X' }),
    ]
    const types = (list: ProductDefinition[]) => list.map((p) => p.productType)
    expect(types(productsOfCategory(products, [{ id: 'c1', name: 'One' }], 'c1', 'Other'))).toEqual(['p1'])
    expect(types(productsOfCategory(products, [], 'X', 'Other'))).toEqual(['p1', 'p4'])
    expect(types(productsOfCategory(products, [], 'Other', 'Other'))).toEqual(['p2'])
    expect(productsOfCategory(products, [], null, 'Other')).toEqual([])
  })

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

  it('names the first product of each named type, listed or not', () => {
    const hidden = product('cloud.model_generate', { listShow: false })
    const named = namedProducts([hidden, product('cloud.model_generate'), product('other')])
    expect(named.modelGenerate).toBe(hidden)
    expect(named.sceneGenerate).toBeNull()
  })
})
