import { describe, expect, it } from 'vitest'
import { viewFromLocation } from './workspaceRoute'

describe('viewFromLocation', () => {
  it.each([
    [undefined, { view: 'start', categoryId: null }],
    [{ activeView: 'tools', activeToolCategoryId: ' c2 ' }, { view: 'tools', categoryId: 'c2' }],
    [{ activeView: 'ideas', activeToolCategoryId: '  ' }, { view: 'ideas', categoryId: null }],
  ])('%j opens %j', (state, expected) => expect(viewFromLocation(state)).toEqual(expected))
})
