import { describe, expect, it } from 'vitest'
import type { ProductDefinition } from '../ipc/types'
import { batchFilesOf, splitTaskInputs, toStringList } from './batchSplit'

const product = (batchPolicy: ProductDefinition['batchPolicy']): ProductDefinition => ({
  productType: 'local.x',
  form: { fields: [] },
  batchPolicy,
})
const perFile = { enabled: true, splitMode: 'per_file', sourceField: ' files ', inputField: 'image' }

describe('batch split', () => {
  it.each([
    [[' a ', '', 3], ['a', '3']],
    [' b ', ['b']],
    ['  ', []],
    [7, []],
  ])('reads %j as the list %j', (value, list) => {
    expect(toStringList(value)).toEqual(list)
  })

  it.each([
    ['a per-file policy', perFile, { sourceField: 'files', inputField: 'image', paths: ['/a', '/b'] }],
    ['the input field alone', { ...perFile, sourceField: '' }, { sourceField: 'image', inputField: 'image', paths: [] }],
    ['the source field alone', { ...perFile, inputField: undefined }, { sourceField: 'files', inputField: 'files', paths: ['/a', '/b'] }],
    ['no field', { ...perFile, sourceField: '', inputField: '' }, undefined],
    ['a disabled policy', { ...perFile, enabled: false }, undefined],
    ['another split mode', { ...perFile, splitMode: 'none' }, undefined],
    ['no policy', undefined, undefined],
  ])('finds the files of %s', (_, policy, files) => {
    expect(batchFilesOf(product(policy), { files: [' /a ', '/b'] })).toEqual(files)
  })

  it('makes one input per file without the source list, or keeps the prepared input', () => {
    const prepared = { files: ['/a', '/b'], image: '', prompt: 'p' }
    expect(splitTaskInputs(product(perFile), prepared, { files: ['/a', '/b'] })).toEqual([
      { image: '/a', prompt: 'p' },
      { image: '/b', prompt: 'p' },
    ])
    const sameField = { ...perFile, sourceField: 'image' }
    expect(splitTaskInputs(product(sameField), { image: ['/a'] }, { image: ['/a'] })).toEqual([{ image: '/a' }])
    expect(splitTaskInputs(product(perFile), prepared, { files: [] })).toEqual([prepared])
    expect(splitTaskInputs(product(undefined), prepared, { files: ['/a'] })).toEqual([prepared])
  })
})
