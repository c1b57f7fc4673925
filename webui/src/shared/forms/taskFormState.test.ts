import { afterEach, describe, expect, it } from 'vitest'
import type { ProductDefinition, TaskFormField } from '../ipc/types'
import {
  applyOutputPolicyDefaults,
  emptyFieldValue,
  fieldDefaultValue,
  fieldOptions,
  formValuesToInput,
  initialFormValues,
  isFieldValueEmpty,
  normalizeFieldType,
  normalizeOptions,
  setUserLevel,
  updateDependentSelects,
} from './taskFormState'

const field = (overrides: Partial<TaskFormField>): TaskFormField => ({
  key: 'f',
  label: 'F',
  type: 'text',
  required: false,
  ...overrides,
})

const modelField = field({
  key: 'model_key',
  type: 'select',
  options: [
    { label: 'Basic', value: 'basic' },
    { label: 'Pro', value: 'pro', userLevelOnly: ['vip'] },
    { label: 'Open', value: 'open', userLevelOnly: [] },
  ],
})
const sizeField = field({
  key: 'size',
  type: 'select',
  dependsOn: 'model_key',
  optionsByModel: { basic: ['1k', '2k'], pro: ['2k', '4k'], open: [] },
  defaultByModel: { pro: '4k' },
})

afterEach(() => setUserLevel(undefined))

describe('field types', () => {
  it.each([
    [' TOGGLE ', 'switch'],
    ['Float', 'number'],
    ['imageSelect', 'image_select'],
    ['BrushMaskCanvas', 'brush_mask_canvas'],
    ['colorpalette', 'color_palette'],
    ['multi_select', 'text'],
    ['int', 'text'],
    ['taskFile', 'taskfile'],
    [undefined, 'text'],
  ])('shows %j as %s', (type, kind) => {
    expect(normalizeFieldType(type)).toBe(kind)
  })
})

describe('initial values', () => {
  it.each([
    [field({ type: 'switch', default: 'Yes' }), true],
    [field({ type: 'switch', default: 'maybe' }), false],
    [field({ type: 'switch', default: 0 }), false],
    [field({ type: 'directory_path', default: 1 }), '1'],
    [field({ type: 'directory_path' }), '0'],
    [field({ type: 'directory_path', onlyCustomDirectory: true }), ''],
    [field({ type: 'int', default: 3 }), '3'],
    [field({ type: 'number', default: 'x' }), 'x'],
    [field({ type: 'checkbox', default: ' a ' }), ['a']],
    [field({ type: 'multi_select', default: ['a', 2, 'b'] }), ['a', 'b']],
    [field({ type: 'image_select', multiple: true }), []],
    [field({ type: 'image_select', default: '/a.png' }), '/a.png'],
    [field({ type: 'text', default: true }), 'true'],
    [field({ type: 'text', default: false }), ''],
    [field({ type: 'text', default: { a: 1 } }), ''],
    [field({ type: 'color_palette' }), []],
  ])('starts %j at %j', (f, value) => {
    expect(fieldDefaultValue(f) ?? emptyFieldValue(f)).toEqual(value)
  })

  it('snaps dependent selects to their options', () => {
    const product = { productType: 'p', form: { fields: [modelField, sizeField] } } as ProductDefinition
    expect(initialFormValues(product)).toEqual({ model_key: '', size: '' })
    const withDefault = {
      productType: 'p',
      form: { fields: [{ ...modelField, default: 'pro' }, sizeField] },
    } as ProductDefinition
    expect(initialFormValues(withDefault)).toEqual({ model_key: 'pro', size: '4k' })
  })
})

describe('options', () => {
  it('normalises text and object entries and drops the rest', () => {
    expect(
      normalizeOptions([' a ', '', { name: 'N', id: 'i' }, { label: 'L' }, { label: 'x', value: 5 }, 3, null]),
    ).toEqual([
      { label: 'a', value: 'a' },
      { label: 'N', value: 'i' },
      { label: 'L', value: 'L' },
    ])
  })

  it('hides level-reserved models until the stored level matches', () => {
    expect(fieldOptions(modelField).map((o) => o.value)).toEqual(['basic', 'open'])
    setUserLevel('vip')
    expect(fieldOptions(modelField).map((o) => o.value)).toEqual(['basic', 'pro', 'open'])
    expect(fieldOptions(modelField, undefined, 'gold').map((o) => o.value)).toEqual(['basic', 'open'])
  })

  it('ignores reserved levels outside model_key', () => {
    expect(fieldOptions({ ...modelField, key: 'style' }).map((o) => o.value)).toEqual(['basic', 'pro', 'open'])
  })

  it('offers nothing to a dependent field without a parent value', () => {
    expect(fieldOptions(sizeField, { model_key: '' })).toEqual([])
    expect(fieldOptions(sizeField, { model_key: ' basic ' }).map((o) => o.value)).toEqual(['1k', '2k'])
  })
})

describe('dependent selects', () => {
  const fields = [modelField, sizeField]

  it.each([
    ['keeps a value the new model offers', { model_key: 'basic', size: '2k' }, 'pro', '2k'],
    ['moves to the model default', { model_key: 'basic', size: '1k' }, 'pro', '4k'],
    ['moves to the first option without a usable default', { model_key: 'pro', size: '4k' }, 'basic', '1k'],
    ['keeps the old value when the new model offers nothing', { model_key: 'basic', size: '2k' }, 'open', '2k'],
    ['keeps the old value for a model without an entry', { model_key: 'basic', size: '2k' }, 'other', '2k'],
  ])('%s', (_, values, model, size) => {
    expect(updateDependentSelects(fields, values, 'model_key', model)).toEqual({ model_key: model, size })
  })
})

describe('emptiness and conversion', () => {
  it.each([
    ['a required switch that is off', field({ type: 'switch', required: true }), false, true],
    ['a required switch given as "1"', field({ type: 'switch', required: true }), ' 1 ', false],
    ['an optional switch that is off', field({ type: 'switch' }), false, false],
    ['an optional switch never set', field({ type: 'switch' }), undefined, false],
    ['a required switch never set', field({ type: 'switch', required: true }), undefined, true],
    ['a required empty check-box group', field({ type: 'checkbox', required: true }), [], true],
    ['the number 0 in a text field', field({ type: 'text', required: true }), 0, false],
    ['blank text', field({ type: 'text', required: true }), '  ', true],
    ['a mask without a mask file', field({ type: 'brush_mask_canvas' }), JSON.stringify({ sourceImage: '/a.png', maskImage: '' }), true],
    ['a complete mask', field({ type: 'brush_mask_canvas' }), JSON.stringify({ sourceImage: '/a.png', maskImage: '/m.jpg' }), false],
    ['a palette of invalid colours', field({ type: 'color_palette' }), ['zz'], true],
    ['a palette text', field({ type: 'colorPalette' }), 'ff0000', false],
  ])('%s', (_, f, value, empty) => {
    expect(isFieldValueEmpty(f, value)).toBe(empty)
  })

  it('turns form values into task input', () => {
    const fields = [
      field({ key: 'on', type: 'toggle' }),
      field({ key: 'name' }),
      field({ key: 'files', type: 'taskfile' }),
      field({ key: 'missing' }),
      field({ key: 'count', type: 'number' }),
    ]
    expect(formValuesToInput(fields, { on: 'TRUE', name: '  cup ', files: ['/a'], count: 3, extra: 'x' })).toEqual({
      on: true,
      name: 'cup',
      files: ['/a'],
      missing: '',
      count: 3,
    })
  })

  it('fills the output folder and the first model from the product', () => {
    const product = {
      productType: 'p',
      form: { fields: [modelField, field({ key: 'output_dir', type: 'directory_path' })] },
      outputPolicy: { enabled: true, directoryField: ' output_dir ' },
    } as ProductDefinition
    expect(applyOutputPolicyDefaults(product, { output_dir: '  ', model_key: ' ' })).toEqual({
      output_dir: '0',
      model_key: 'basic',
    })
    const withDefault = {
      ...product,
      form: { fields: [field({ key: 'output_dir', type: 'directory_path', default: ' /out ' })] },
    } as ProductDefinition
    expect(applyOutputPolicyDefaults(withDefault, { model_key: 'm' })).toEqual({ output_dir: '/out', model_key: 'm' })
  })
})

describe('number stepper', async () => {
  const { stepNumber } = await import('./numberStepper')
  it.each([
    ['1', 1, { step: 0.05 }, '1.05'],
    ['abc', 1, { min: 1 }, '2'],
    ['abc', -1, { min: 1 }, '1'],
    ['', 1, {}, '1'],
    ['9', 1, { max: 9.5 }, '9.5'],
    ['0.3', -1, { step: 0.1 }, '0.2'],
    ['2', 1, { step: 2 }, '4'],
    ['1.5', 1, {}, '2.5'],
  ] as const)('%j %s with %j gives %j', (value, direction, bounds, result) => {
    expect(stepNumber(value, direction, bounds)).toBe(result)
  })
})
