import { describe, expect, it } from 'vitest'
import type { ProductDefinition, TaskFormField } from '../../shared/ipc/types'
import { canRegenerate, orderFormFields, orderFormInput, priceInput, regenerateValues } from './imageLibrary'

const field = (key: string, type = 'text', patch: Partial<TaskFormField> = {}) => ({ key, label: key, type, required: false, ...patch }) as TaskFormField
const fields = [field('reference_image', 'image_select', { multiple: true }), field('model_name'), field('model_age', 'number'), field('hd', 'switch')]

describe('model and scene order form', () => {
  it('leaves the fields the backend fills out of the form', () => {
    const product = { productType: 'cloud.model_generate', form: { fields: [field('custom_base_name'), field('model_name'), field('output_dir')] } }
    expect(orderFormFields(product as unknown as ProductDefinition).map((f) => f.key)).toEqual(['model_name'])
  })

  it.each([
    ['texts, lists and booleans', { reference_image: ['/r.png'], model_name: 'Ana', hd: true }, { reference_image: ['/r.png'], model_name: 'Ana', model_age: 30, hd: true }],
    ['but not numbers', { model_age: 45 }, { reference_image: [], model_name: '', model_age: 30, hd: false }],
    ['nothing without an earlier form', null, { reference_image: [], model_name: '', model_age: 30, hd: false }],
  ])('pre-fills a regeneration with %s', (_, previous, expected) => {
    const defaults = { reference_image: [], model_name: '', model_age: 30, hd: false }
    expect(regenerateValues(defaults, fields, previous)).toEqual(expected)
  })

  it('sends lists as they are and texts trimmed', () => {
    expect(orderFormInput(fields, { reference_image: ['/r.png'], model_name: ' Ana ', model_age: 3 })).toEqual({
      reference_image: ['/r.png'],
      model_name: 'Ana',
      model_age: 3,
      hd: undefined,
    })
  })

  it('prices on the scalar values of non-file fields', () => {
    expect(priceInput(fields, { reference_image: '/r.png', model_name: '  ', model_age: 3, hd: false })).toEqual({ model_age: 3, hd: false })
    expect(priceInput(fields, { model_name: ' Ana ' })).toEqual({ model_name: 'Ana' })
  })

  it.each([
    [{ status: 'success' }, true],
    [{ status: 'success', imported: true }, false],
    [{ status: 'failed' }, false],
    [{ status: 'generating' }, false],
  ])('%j can be regenerated: %s', (patch, expected) => {
    expect(canRegenerate({ id: 'i', name: 'n', ...patch })).toBe(expected)
  })
})
