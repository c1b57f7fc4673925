import { act } from 'react'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import '../../shared/i18n/instance'
import { t } from '../../shared/i18n/instance'
import { backend } from '../../test/fakeIpc'
import { byText, click, flush, render, typeInto, type Rendered } from '../../test/render'

const toast = vi.hoisted(() => ({ success: vi.fn(), error: vi.fn(), info: vi.fn(), warning: vi.fn() }))
vi.mock('sonner', () => ({ toast }))
vi.mock('../../shared/ipc', async () => (await import('../../test/fakeIpc')).fakeIpcModule())

const { ProductLibraryPage } = await import('./ProductLibraryPage')

const product = (id: string, patch: object = {}) => ({
  id,
  name: `Product ${id}`,
  sellingPoints: '',
  baseImagePath: null,
  productDirPath: `/w/products/${id}`,
  updatedAt: 1,
  ...patch,
})

let view: Rendered | undefined
const onOpenProduct = vi.fn()

function serve(products: object[], tags = [{ id: 't1', name: 'Summer' }], assignments = [{ productId: 'p1', tagId: 't1' }]) {
  backend.defaults.list_library_products = () => products
  backend.defaults.list_product_tags = () => tags
  backend.defaults.list_product_tag_assignments = () => assignments
}

async function mount() {
  view = await render(<ProductLibraryPage onOpenProduct={onOpenProduct} />)
  await flush()
}

const cards = () => [...document.querySelectorAll('[data-product-id]')].map((card) => card.getAttribute('data-product-id'))
const button = (text: string) => byText(document.body, 'button', text) as HTMLButtonElement
async function openMenu(id: string) {
  const card = document.querySelector(`[data-product-id="${id}"]`) as HTMLElement
  await act(async () => {
    card.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, clientX: 5, clientY: 5 }))
  })
}

beforeEach(() => {
  backend.reset()
  localStorage.clear()
  vi.clearAllMocks()
})
afterEach(async () => {
  await view?.unmount()
  view = undefined
})

describe('ProductLibraryPage', () => {
  it('opens with 30 per page when an unoffered size is stored, and stores a new choice', async () => {
    localStorage.setItem('velmora.productLibrary.pageSize', '75')
    serve(Array.from({ length: 31 }, (_, i) => product(`p${i + 1}`)))
    await mount()
    expect(cards()).toHaveLength(30)
    await click(button('2'))
    expect(cards()).toEqual(['p31'])
    const select = document.querySelector('.library-page-size select') as HTMLSelectElement
    await act(async () => {
      select.value = '50'
      select.dispatchEvent(new Event('change', { bubbles: true }))
    })
    expect(localStorage.getItem('velmora.productLibrary.pageSize')).toBe('50')
    expect(cards()).toHaveLength(31)
    expect(button('1').getAttribute('aria-current')).toBe('page')
  })

  it('filters by tag and by a trimmed, case-insensitive name', async () => {
    serve([product('p1', { name: 'Red Mug' }), product('p2', { name: 'Blue mug', sellingPoints: 'lamp' }), product('p3', { name: 'Lamp' })])
    await mount()
    await click(button('Summer'))
    expect(cards()).toEqual(['p1'])
    await click(button(t('common.all')))
    await typeInto(document.querySelector('.library-search input'), '  LAMP ')
    expect(cards()).toEqual(['p3'])
  })

  it.each([
    ['the load', 'list_product_tags', async () => undefined, () => document.querySelector('.library-status--error')?.textContent, 'libraries.loadProductFailed'],
    [
      'a tag toggle',
      'set_product_tags',
      async () => {
        await openMenu('p1')
        await click(button(t('productLibrary.setTags')))
        await click(byText(document.body, '[role=menuitemcheckbox]', 'Summer'))
      },
      () => toast.error.mock.calls.at(-1)?.[0],
      'productLibrary.setTagFailed',
    ],
    [
      'opening the folder',
      'open_directory',
      async () => {
        await openMenu('p1')
        await click(button(t('productLibrary.openProductDir')))
      },
      () => toast.error.mock.calls.at(-1)?.[0],
      'productLibrary.openDirFailed',
    ],
  ])('shows the fallback text when the backend rejects %s', async (_, command, userAction, shown, key) => {
    serve([product('p1')])
    backend.handlers[command] = () => new Error('backend sentence')
    await mount()
    await userAction()
    await flush()
    expect(shown()).toBe(t(key))
  })

  it('keeps the add-tag dialog open with the name after a rejected duplicate', async () => {
    serve([product('p1')])
    backend.handlers.create_product_tag = () => new Error('tag exists')
    await mount()
    await click(button(t('productLibrary.addTag')))
    await typeInto(document.querySelector('.dialog input'), ' Summer ')
    await click(button(t('productLibrary.add')))
    expect(backend.payloadsOf('create_product_tag')).toEqual([{ name: 'Summer' }])
    expect(toast.error).toHaveBeenLastCalledWith(t('productLibrary.addTagFailed'))
    expect((document.querySelector('.dialog input') as HTMLInputElement).value).toBe(' Summer ')
  })

  it('returns to all products when the selected tag is deleted', async () => {
    serve([product('p1'), product('p2')])
    backend.handlers.delete_product_tag = () => null
    await mount()
    await click(button('Summer'))
    expect(cards()).toEqual(['p1'])
    await act(async () => {
      button('Summer').dispatchEvent(new MouseEvent('contextmenu', { bubbles: true }))
    })
    await click(byText(document.body, '[role=menuitem]', t('productLibrary.deleteTag')))
    await click(byText(document.body, '.dialog button', t('productLibrary.deleteTag')))
    expect(backend.payloadsOf('delete_product_tag')).toEqual([{ id: 't1' }])
    expect(cards()).toEqual(['p1', 'p2'])
    expect(button('Summer')).toBeUndefined()
  })

  it.each([
    ['/w/products/p1', 'productLibrary.confirmDeleteWithDir', false],
    ['  ', 'productLibrary.confirmDeleteDbOnly', true],
  ])('offers deleting the folder of %j only when there is one', async (folder, text, disabled) => {
    serve([product('p1', { productDirPath: folder })])
    await mount()
    await openMenu('p1')
    await click(button(t('productLibrary.delete')))
    expect(document.querySelector('.dialog-description')?.textContent).toBe(t(text, { name: 'Product p1' }))
    expect(button(t('productLibrary.deleteProductAndDir')).disabled).toBe(disabled)
  })

  it('deletes a product with its folder and loads again, clamping the page', async () => {
    let products = Array.from({ length: 31 }, (_, i) => product(`p${i + 1}`))
    serve(products)
    backend.defaults.list_library_products = () => products
    backend.handlers.delete_library_product = ({ id }) => {
      products = products.filter((entry) => entry.id !== id)
      return null
    }
    await mount()
    await click(button('2'))
    await openMenu('p31')
    await click(button(t('productLibrary.delete')))
    await click(button(t('productLibrary.deleteProductAndDir')))
    await flush()
    expect(backend.payloadsOf('delete_library_product')).toEqual([{ id: 'p31', removeProductDir: true }])
    expect(toast.success).toHaveBeenCalledWith(t('productLibrary.productDeletedWithDir'))
    expect(cards()).toHaveLength(30)
    expect(document.querySelector('.library-pagination')?.textContent).toContain(
      t('productLibrary.paginationSummary', { total: 30, page: 1, totalPages: 1 }),
    )
  })

  it('opens a clicked product and refuses a folder that is blank', async () => {
    serve([product('p1', { productDirPath: '' })])
    await mount()
    await click(document.querySelector('[data-product-id="p1"]'))
    expect(onOpenProduct).toHaveBeenCalledWith(expect.objectContaining({ id: 'p1' }))
    await openMenu('p1')
    await click(button(t('productLibrary.openProductDir')))
    expect(toast.error).toHaveBeenCalledWith(t('productLibrary.productDirNotFound'))
    expect(backend.countOf('open_directory')).toBe(0)
  })

  it('shows the library-empty text also under a tag filter', async () => {
    serve([])
    await mount()
    expect(document.querySelector('.library-status')?.textContent).toBe(t('libraries.productEmpty'))
    await click(button('Summer'))
    expect(document.querySelector('.library-status')?.textContent).toBe(t('libraries.productEmpty'))
  })
})
