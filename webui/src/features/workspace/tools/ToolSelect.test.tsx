import { afterEach, describe, expect, it, vi } from 'vitest'
import { render, type Rendered } from '../../../test/render'
import { ToolSelect } from './ToolSelect'

let view: Rendered | null = null
afterEach(async () => {
  await view?.unmount()
  view = null
})

const options = [
  { label: 'One', value: 'm1' },
  { label: 'Two', value: 'm2' },
]

async function shown(props: Partial<Parameters<typeof ToolSelect>[0]>) {
  view = await render(
    <ToolSelect label="Model" options={options} value="" placeholder="Pick" emptyPlaceholder="None" onChange={vi.fn()} {...props} />,
  )
  const select = view.container.querySelector('select') as HTMLSelectElement
  return { select, texts: [...select.options].map((option) => option.textContent), className: select.className }
}

describe('ToolSelect', () => {
  it.each([
    ['nothing chosen', {}, { value: '', disabled: false, texts: ['Pick', 'One', 'Two'], className: 'workspace-tool-select' }],
    ['a choice', { value: 'm2' }, { value: 'm2', disabled: false, texts: ['One', 'Two'], className: 'workspace-tool-select' }],
    ['no options', { options: [], value: 'm2' }, { value: '', disabled: true, texts: ['None'], className: 'workspace-tool-select' }],
    ['disabled with options', { value: 'm1', disabled: true }, { value: 'm1', disabled: true, texts: ['One', 'Two'], className: 'workspace-tool-select' }],
    ['its own class', { value: 'm1', className: 'input' }, { value: 'm1', disabled: false, texts: ['One', 'Two'], className: 'input' }],
  ] as [string, Partial<Parameters<typeof ToolSelect>[0]>, object][])('with %s', async (_, props, expected) => {
    const { select, texts, className } = await shown(props)
    expect({ value: select.value, disabled: select.disabled, texts, className }).toEqual(expected)
  })
})
