import { describe, expect, it } from 'vitest'
import type { ProductDefinition } from '../../shared/ipc/types'
import { badgeText, toolCategories } from './navigation'

const product = (extra: Record<string, unknown>) => ({ productType: 'p', form: { fields: [] }, ...extra }) as ProductDefinition

describe('toolCategories', () => {
  it('derives categories in order of first appearance without references', () => {
    const products = [
      product({ productCategory: 'A' }),
      product({ productCategory: ' B ' }),
      product({ productCategory: 'A' }),
      product({}),
      product({ productCategory: 'Hidden', listShow: false }),
    ]
    expect(toolCategories(products, [], 'Other')).toEqual([
      { id: 'A', name: 'A' },
      { id: 'B', name: 'B' },
      { id: 'Other', name: 'Other' },
    ])
  })

  it('takes the references when there are any', () => {
    const refs = [{ id: 'c1', name: ' Images ' }, { id: 'c2', name: 'Video' }]
    expect(toolCategories([product({ productCategory: 'A' })], refs, 'Other')).toEqual([
      { id: 'c1', name: 'Images' },
      { id: 'c2', name: 'Video' },
    ])
  })
})

describe('badgeText', () => {
  it.each([
    [1, '1'],
    [99, '99'],
    [150, '99+'],
  ])('%i reads %s', (count, text) => expect(badgeText(count)).toBe(text))
})
