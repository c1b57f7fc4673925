import { act } from 'react'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { byText, click, flush, render, typeInto, type Rendered } from '../../../test/render'
import type { WorkspaceProduct } from '../workspaceProduct'
import { joinSellingPoints, sellingPointRows, withoutRow } from './sellingPoints'

const toast = vi.hoisted(() => ({ success: vi.fn(), error: vi.fn(), warning: vi.fn(), info: vi.fn() }))
vi.mock('sonner', () => ({ toast }))
const { ProductHeader } = await import('./ProductHeader')

const product: WorkspaceProduct = {
  id: 'p1',
  name: 'Shoe',
  sellingPoints: '轻便； 透气 ；',
  baseImagePath: '/p/shoe.png',
  productDirPath: '/p',
  updatedAt: '3',
}

let view: Rendered | null = null
const onRename = vi.fn(async (_name: string) => undefined)
const onSaveSellingPoints = vi.fn(async (_joined: string) => undefined)

async function open(overrides: Partial<WorkspaceProduct> = {}) {
  view = await render(
    <ProductHeader product={{ ...product, ...overrides }} onBack={vi.fn()} onRename={onRename} onSaveSellingPoints={onSaveSellingPoints} />,
  )
  return view.container
}

const press = (element: Element, key: string) =>
  act(async () => {
    element.dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true }))
  })

beforeEach(() => vi.clearAllMocks())
afterEach(async () => {
  await view?.unmount()
  view = null
  document.body.innerHTML = ''
})

describe('selling point rows', () => {
  it.each([
    ['轻便； 透气 ；', ['轻便', '透气']],
    ['', ['']],
    ['  ；  ', ['']],
    ['one', ['one']],
  ])('%j splits into %j', (stored, rows) => {
    expect(sellingPointRows(stored)).toEqual(rows)
  })

  it('joins the trimmed non-empty rows and keeps one row when the last goes', () => {
    expect(joinSellingPoints([' a ', '', 'b'])).toBe('a；b')
    expect(withoutRow(['a'], 0)).toEqual([''])
    expect(withoutRow(['a', 'b'], 0)).toEqual(['b'])
  })
})

describe('ProductHeader name', () => {
  const editName = async (container: HTMLElement) => {
    await click(byText(container, 'button', 'Shoe'))
    return container.querySelector<HTMLInputElement>('.workspace-name-input')!
  }

  it('Enter saves the trimmed name', async () => {
    const container = await open()
    const input = await editName(container)
    expect(input.maxLength).toBe(120)
    await typeInto(input, '  Runner  ')
    await press(input, 'Enter')
    await flush()
    expect(onRename).toHaveBeenCalledWith('Runner')
    expect(toast.success).toHaveBeenCalledWith('Product name updated.')
    expect(container.querySelector('.workspace-name-input')).toBeNull()
  })

  it.each([
    ['Escape restores without saving', 'Other', 'Escape', null],
    ['an unchanged name just ends editing', ' Shoe ', 'Enter', null],
    ['an empty name is refused and the field stays', '   ', 'Enter', 'Product name cannot be empty.'],
  ])('%s', async (_name, typed, key, error) => {
    const container = await open()
    const input = await editName(container)
    await typeInto(input, typed)
    await press(input, key)
    await flush()
    expect(onRename).not.toHaveBeenCalled()
    if (error) {
      expect(toast.error).toHaveBeenCalledWith(error)
      expect(container.querySelector('.workspace-name-input')).not.toBeNull()
    } else {
      expect(container.querySelector('.workspace-name-input')).toBeNull()
      expect(byText(container, 'button', 'Shoe')).toBeDefined()
    }
  })

  it('a failed rename shows the error and keeps the field', async () => {
    onRename.mockRejectedValueOnce(new Error('name taken'))
    const container = await open()
    const input = await editName(container)
    await typeInto(input, 'Runner')
    await press(input, 'Enter')
    await flush()
    expect(toast.error).toHaveBeenCalledWith('name taken')
    expect(container.querySelector('.workspace-name-input')).not.toBeNull()
  })
})

describe('ProductHeader selling points', () => {
  const openDialog = async (sellingPoints = product.sellingPoints) => {
    const container = await open({ sellingPoints })
    await click(container.querySelector('.workspace-selling-points'))
    return document.querySelector<HTMLElement>('.selling-points-dialog')!
  }
  const rows = (dialog: HTMLElement) => [...dialog.querySelectorAll<HTMLInputElement>('.selling-points-rows input')]

  it('shows one row per point and saves them joined by "；"', async () => {
    const dialog = await openDialog()
    expect(rows(dialog).map((row) => row.value)).toEqual(['轻便', '透气'])
    await click(byText(dialog, 'button', 'Add one'))
    await typeInto(rows(dialog)[2], ' 防水 ')
    await click(byText(dialog, 'button', 'Save'))
    await flush()
    expect(onSaveSellingPoints).toHaveBeenCalledWith('轻便；透气；防水')
    expect(toast.success).toHaveBeenCalledWith('Selling points updated.')
    expect(document.querySelector('.selling-points-dialog')).toBeNull()
  })

  it('stops adding at 30 rows', async () => {
    const dialog = await openDialog(Array.from({ length: 29 }, (_, i) => `p${i}`).join('；'))
    const add = byText(dialog, 'button', 'Add one') as HTMLButtonElement
    expect(add.disabled).toBe(false)
    await click(add)
    expect(rows(dialog)).toHaveLength(30)
    expect(add.disabled).toBe(true)
  })

  it('refuses 201 joined characters and keeps the dialog open', async () => {
    const dialog = await openDialog('')
    await typeInto(rows(dialog)[0], 'x'.repeat(201))
    await click(byText(dialog, 'button', 'Save'))
    await flush()
    expect(onSaveSellingPoints).not.toHaveBeenCalled()
    expect(toast.error).toHaveBeenCalledWith('Combined selling points cannot exceed 200 characters.')
    expect(document.querySelector('.selling-points-dialog')).not.toBeNull()
  })

  it('an unchanged list closes without saving; a failure keeps the dialog', async () => {
    let dialog = await openDialog()
    await click(byText(dialog, 'button', 'Save'))
    await flush()
    expect(onSaveSellingPoints).not.toHaveBeenCalled()
    expect(document.querySelector('.selling-points-dialog')).toBeNull()

    onSaveSellingPoints.mockRejectedValueOnce('disk full')
    await click(view!.container.querySelector('.workspace-selling-points'))
    dialog = document.querySelector<HTMLElement>('.selling-points-dialog')!
    await typeInto(rows(dialog)[0], 'new')
    await click(byText(dialog, 'button', 'Save'))
    await flush()
    expect(toast.error).toHaveBeenCalledWith('disk full')
    expect(document.querySelector('.selling-points-dialog')).not.toBeNull()
  })
})
