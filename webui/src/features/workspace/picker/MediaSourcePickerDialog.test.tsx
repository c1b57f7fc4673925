import { act } from 'react'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { backend } from '../../../test/fakeIpc'
import { byText, click, flush, render, type Rendered } from '../../../test/render'

const toast = vi.hoisted(() => ({ success: vi.fn(), error: vi.fn(), info: vi.fn(), warning: vi.fn() }))
vi.mock('sonner', () => ({ toast }))
vi.mock('../../../shared/ipc', async () => (await import('../../../test/fakeIpc')).fakeIpcModule())

const { MediaSourcePickerDialog } = await import('./MediaSourcePickerDialog')

let view: Rendered | undefined
const onConfirm = vi.fn()
const onOpenChange = vi.fn()

async function mount(props: { productDirPath?: string; accessToken?: string; maxSelectCount?: number } = {}) {
  view = await render(
    <MediaSourcePickerDialog
      open
      onOpenChange={onOpenChange}
      accessToken={props.accessToken ?? ''}
      productId="p1"
      productDirPath={props.productDirPath ?? ''}
      allowedExtensions={['png', 'jpg']}
      maxFileSizeBytes={1000}
      maxSelectCount={props.maxSelectCount ?? 2}
      onConfirm={onConfirm}
    />,
  )
  await flush()
}

const dialog = () => document.querySelector('[role="dialog"]') as HTMLElement
const button = (text: string) => byText(dialog(), 'button', text) as HTMLButtonElement
const tabs = () => [...dialog().querySelectorAll('[role="tab"]')].map((tab) => `${tab.textContent}${tab.getAttribute('aria-selected') === 'true' ? '*' : ''}`)
const cardNames = () => [...dialog().querySelectorAll('.media-card-name')].map((name) => name.textContent)
const card = (name: string) => dialog().querySelector(`[role="button"][aria-label="${name}"]`) as HTMLElement
const summary = () => dialog().querySelector('.media-picker-pagination > span')?.textContent

beforeEach(() => {
  backend.reset()
  vi.clearAllMocks()
  backend.defaults.scan_task_files_in_directory = () => ['/p/a.png', '/p/b.png', '/p/c.png'].map((path) => ({ path, sizeBytes: 1 }))
  backend.defaults.validate_task_files = ({ paths }) =>
    [...(paths as string[])].sort().map((path) => ({ path, sizeBytes: 1 }))
  const items = Array.from({ length: 40 }, (_, i) => ({ id: `a${i}`, name: `Asset ${i}`, mediaType: 'image', filePath: `/l/${i}.png`, updatedAt: 1 }))
  backend.defaults.list_asset_library_items = () => items
  backend.defaults.list_asset_library_tags = () => [{ id: 't1', name: 'Cups' }]
  backend.defaults.list_asset_library_tag_assignments = () => items.slice(0, 31).map((item) => ({ assetId: item.id, tagId: 't1' }))
})

afterEach(async () => {
  await view?.unmount()
  view = undefined
})

describe('MediaSourcePickerDialog', () => {
  it('offers the product tab only with a product folder', async () => {
    await mount()
    expect(tabs()).toEqual(['Assets*', 'Inspiration'])
    await view?.unmount()
    await mount({ productDirPath: ' /p ' })
    expect(tabs()).toEqual(['Product files*', 'Assets', 'Inspiration'])
    expect(backend.payloadsOf('scan_task_files_in_directory')).toEqual([{ directoryPath: '/p', fileExt: ['png', 'jpg'], maxFileSize: 1000 }])
  })

  it('stops a selection at the maximum with a warning', async () => {
    await mount({ productDirPath: '/p' })
    for (const name of ['c.png', 'b.png', 'a.png']) await click(card(name))
    expect(toast.warning).toHaveBeenCalledWith('You can select at most 2 file(s).')
    expect(card('a.png').getAttribute('aria-pressed')).toBe('false')
    expect(dialog().textContent).toContain('Selected 2 / 2 (formats: .png, .jpg)')
  })

  it('confirms in path order, and keeps the dialog open when nothing passes or the check fails', async () => {
    await mount({ productDirPath: '/p' })
    await click(card('c.png'))
    await click(card('a.png'))
    backend.handlers.validate_task_files = () => []
    await click(button('Confirm'))
    expect(toast.warning).toHaveBeenCalledWith('Selected files do not match format or size limits.')
    backend.handlers.validate_task_files = () => Promise.reject('file check failed')
    await click(button('Confirm'))
    expect(toast.error).toHaveBeenCalledWith('file check failed')
    expect(onConfirm).not.toHaveBeenCalled()
    expect(onOpenChange).not.toHaveBeenCalled()
    delete backend.handlers.validate_task_files
    await click(button('Confirm'))
    expect(onConfirm).toHaveBeenCalledWith(['/p/a.png', '/p/c.png'])
    expect(onOpenChange).toHaveBeenCalledWith(false)
  })

  it('pages the assets by 30 and returns to page 1 when the tag changes', async () => {
    await mount()
    expect(summary()).toBe('40 items · page 1 / 2')
    await click(button('2'))
    expect(cardNames()).toEqual(Array.from({ length: 10 }, (_, i) => `Asset ${30 + i}`))
    await click(button('Cups'))
    expect(summary()).toBe('31 items · page 1 / 2')
    await click(button('Next'))
    expect(cardNames()).toEqual(['Asset 30'])
    await click(button('All'))
    expect(summary()).toBe('40 items · page 1 / 2')
  })

  it('asks for a sign-in on the gallery tab without a token', async () => {
    await mount()
    await click(button('Inspiration'))
    await act(async () => undefined)
    expect(dialog().querySelector('[role="alert"]')?.textContent).toBe('Please sign in first.')
  })
})
