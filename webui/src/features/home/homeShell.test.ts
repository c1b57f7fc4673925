import { describe, expect, it } from 'vitest'
import { featureProductTypes } from '../../shared/features/vocabulary'
import type { ProductDefinition } from '../../shared/ipc/types'
import { namedProducts, productsOfCategory } from './homeShell'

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

  it('names the first product of each named type, listed or not', () => {
    const hidden = product(featureProductTypes.modelGenerate, { listShow: false })
    const named = namedProducts([hidden, product(featureProductTypes.modelGenerate), product('other')])
    expect(named.modelGenerate).toBe(hidden)
    expect(named.sceneGenerate).toBeNull()
  })
})
