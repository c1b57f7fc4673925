import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { useState } from 'react'
import type { TaskFormField } from '../ipc/types'
import { byText, click, render, typeInto, type Rendered } from '../../test/render'
import { TaskForm } from './TaskForm'
import { initialFormValues, updateDependentSelects, type FormValues } from './taskFormState'

const toast = vi.hoisted(() => ({ error: vi.fn(), warning: vi.fn() }))
vi.mock('sonner', () => ({ toast }))

const field = (key: string, type: string, extra: Partial<TaskFormField> = {}): TaskFormField => ({
  key,
  label: key.toUpperCase(),
  type,
  required: false,
  ...extra,
})

const fields: TaskFormField[] = [
  field('prompt', 'text', { required: true }),
  field('count', 'number', { step: 0.5, min: 0, max: 2 }),
  field('notes', 'textarea'),
  field('style', 'radio', { options: ['warm', 'cold'] }),
  field('tags', 'checkbox', { options: ['a', 'b', 'c'] }),
  field('model_key', 'select', { options: [{ label: 'Basic', value: 'basic' }, { label: 'Pro', value: 'pro' }], default: 'basic' }),
  field('size', 'select', { dependsOn: 'model_key', optionsByModel: { basic: ['1k'], pro: ['4k'] } }),
  field('hd', ' TOGGLE '),
  field('list', 'multi_select'),
  field('level', 'int', { default: 3 }),
  field('image', 'image_path'),
  field('output_dir', 'directory_path'),
]

function Host({ onSubmit, initial }: { onSubmit: () => void; initial?: FormValues }) {
  const [values, setValues] = useState<FormValues>(
    () => initial ?? initialFormValues({ productType: 'p', form: { fields } }),
  )
  return (
    <>
      <TaskForm
        fields={fields}
        formId="task-form"
        formValues={values}
        onChangeField={(key, value) => setValues((v) => updateDependentSelects(fields, v, key, value))}
        onPickFile={(key) => setValues((v) => ({ ...v, [key]: '/picked.png' }))}
        onPickDirectory={(key) => setValues((v) => ({ ...v, [key]: '/picked-dir' }))}
        onSubmit={onSubmit}
      />
      <output data-testid="values">{JSON.stringify(values)}</output>
      <button type="submit" form="task-form">
        go
      </button>
    </>
  )
}

describe('TaskForm', () => {
  let view: Rendered
  const onSubmit = vi.fn()
  const values = () => JSON.parse(view.container.querySelector('output')!.textContent!)
  const q = <T extends Element = HTMLElement>(selector: string) => view.container.querySelector<T>(selector)
  const submit = () => click(byText(view.container, 'button', 'go'))

  beforeEach(async () => {
    onSubmit.mockReset()
    toast.error.mockReset()
    view = await render(<Host onSubmit={onSubmit} />)
  })
  afterEach(() => view.unmount())

  it('renders one widget per field type', () => {
    expect(q('#task-form-prompt')?.tagName).toBe('INPUT')
    expect(q('#task-form-notes')?.getAttribute('rows')).toBe('4')
    expect(q('[aria-label="增加数值"]')).not.toBeNull()
    expect(q('#style-warm')?.getAttribute('type')).toBe('radio')
    expect(view.container.querySelectorAll('[data-field="tags"] input[type=checkbox]')).toHaveLength(3)
    expect(q('#task-form-hd')?.getAttribute('role')).toBe('switch')
    expect(q('#task-form-list')?.tagName).toBe('INPUT')
    expect(q<HTMLInputElement>('#task-form-level')?.value).toBe('3')
    expect(q('#output_dir-source-dir')).not.toBeNull()
    expect(byText(view.container, 'label', 'PROMPT*')?.getAttribute('for')).toBe('task-form-prompt')
    expect(byText(view.container, 'span.field-label', 'OUTPUT_DIR')).toBeDefined()
  })

  it('refuses to submit while a required field is empty and names it', async () => {
    await submit()
    expect(onSubmit).not.toHaveBeenCalled()
    expect(toast.error).toHaveBeenCalledWith('Please fill in PROMPT')
    await typeInto(q('#task-form-prompt'), 'a cup')
    await submit()
    expect(onSubmit).toHaveBeenCalledTimes(1)
  })

  it('keeps ticked boxes in ticking order and clears every equal value', async () => {
    const box = (value: string) => byText(view.container, '[data-field="tags"] label', value)?.querySelector('input')
    await click(box('c'))
    await click(box('a'))
    expect(values().tags).toEqual(['c', 'a'])
    await click(box('c'))
    expect(values().tags).toEqual(['a'])
  })

  it('moves a dependent select when its model changes', async () => {
    expect(values().size).toBe('1k')
    const select = q<HTMLSelectElement>('#task-form-model_key')!
    select.value = 'pro'
    await (await import('react')).act(async () => {
      select.dispatchEvent(new Event('change', { bubbles: true }))
    })
    expect(values().size).toBe('4k')
  })

  it('steps numbers within bounds and toggles the switch', async () => {
    await click(q('[aria-label="增加数值"]'))
    await click(q('[aria-label="增加数值"]'))
    expect(values().count).toBe('1.0')
    await click(q('#task-form-hd'))
    expect(values().hd).toBe(true)
    expect(q('#task-form-hd')?.getAttribute('aria-checked')).toBe('true')
  })

  it('asks the host to pick files and folders', async () => {
    await click(byText(view.container, '[data-field="image"] button', 'Choose image'))
    expect(values().image).toBe('/picked.png')
    await click(q('#output_dir-custom-dir'))
    expect(values().output_dir).toBe('')
    await click(byText(view.container, '[data-field="output_dir"] button', 'Choose folder'))
    expect(values().output_dir).toBe('/picked-dir')
    expect(q<HTMLInputElement>('[data-field="output_dir"] input[readonly]')?.value).toBe('/picked-dir')
  })

  it('shows the no-options hint and disables a select without choices', async () => {
    await view.unmount()
    view = await render(<Host onSubmit={onSubmit} initial={{ model_key: 'none', size: '' }} />)
    expect(q<HTMLSelectElement>('#task-form-size')?.disabled).toBe(true)
    expect(byText(view.container, '[data-field="size"] p', 'No options available')).toBeDefined()
  })
})
