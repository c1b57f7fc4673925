import { act } from 'react'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import '../i18n/instance'
import type { TaskFileEntry, TaskFormField } from '../ipc/types'
import { backend, inTurn } from '../../test/fakeIpc'
import { byText, click, flush, render, typeInto, type Rendered } from '../../test/render'
import { ColorPaletteField } from './ColorPaletteField'
import { ImageSelectField } from './ImageSelectField'
import { TaskFileField, tooltipBox } from './TaskFileField'
import { BrushMaskCanvasField } from './BrushMaskCanvasField'

const toast = vi.hoisted(() => ({ error: vi.fn(), warning: vi.fn() }))
vi.mock('sonner', () => ({ toast }))

vi.mock('../ipc', async () => (await import('../../test/fakeIpc')).fakeIpcModule())

const field = (type: string, extra: Partial<TaskFormField> = {}): TaskFormField => ({
  key: 'f',
  label: 'Files',
  type,
  required: false,
  ...extra,
})
const entries = (paths: string[]): TaskFileEntry[] => paths.map((path) => ({ path, sizeBytes: 2048, modifiedAtMs: 0 }))
const acceptAll = () => (backend.handlers.validate_task_files = ({ paths }) => entries(paths as string[]))
const pickAnswers = (answer: unknown) => (backend.handlers['shell/open_dialog'] = () => answer)

let view: Rendered
const onChange = vi.fn()

beforeEach(() => {
  backend.reset()
  for (const mock of [toast.error, toast.warning, onChange]) mock.mockReset()
})
afterEach(() => view?.unmount())

describe('ImageSelectField', () => {
  it('offers the twelve default extensions and names them as common formats', async () => {
    pickAnswers(null)
    view = await render(<ImageSelectField field={field('image_select')} value="" onChange={onChange} />)
    expect(view.container.textContent).toContain('Supported: common image formats · Up to 10.0 MB per image')
    await click(view.container.querySelector('[aria-label="Choose image"]'))
    expect(backend.argsOf('shell/open_dialog')).toEqual([
      {
        multiple: false,
        directory: false,
        filters: [{ name: 'Images', extensions: ['png', 'jpg', 'jpeg', 'webp', 'gif', 'bmp', 'svg', 'tif', 'tiff', 'ico', 'heic', 'avif'] }],
      },
    ])
    expect(backend.commands()).toEqual([])
  })

  it('keeps one entry when the same image is picked twice', async () => {
    pickAnswers(['/a.png', '/b.png'])
    acceptAll()
    view = await render(<ImageSelectField field={field('image_select', { multiple: true })} value={['/a.png']} onChange={onChange} />)
    await click(view.container.querySelector('[aria-label="Choose image"]'))
    expect(onChange).toHaveBeenCalledWith(['/a.png', '/b.png'])
  })

  it('warns when nothing picked is accepted and toasts a generic failure for a backend text', async () => {
    pickAnswers('/huge.png')
    backend.handlers.validate_task_files = inTurn(() => [], () => new Error('validate_task_files join: boom'))
    view = await render(<ImageSelectField field={field('image_select', { fileExt: ['.PNG'] })} value="" onChange={onChange} />)
    expect(view.container.textContent).toContain('Supported: .png')
    await click(view.container.querySelector('[aria-label="Choose image"]'))
    expect(toast.warning).toHaveBeenCalledWith('No image meets the format and size requirements')
    await click(view.container.querySelector('[aria-label="Choose image"]'))
    expect(toast.error).toHaveBeenCalledWith('Could not choose the image')
    expect(onChange).not.toHaveBeenCalled()
  })
})

describe('TaskFileField', () => {
  const thirty = (prefix: string) => Array.from({ length: 30 }, (_, i) => `/${prefix}${i}.txt`)

  it('keeps the first 50 of the combined list and warns once', async () => {
    pickAnswers(thirty('new'))
    acceptAll()
    view = await render(<TaskFileField field={field('taskfile', { multiple: true })} value={thirty('old')} onChange={onChange} />)
    await click(byText(view.container, 'button', 'Add files'))
    const next = onChange.mock.calls[0][0] as string[]
    expect(next).toHaveLength(50)
    expect(next.slice(28, 32)).toEqual(['/old28.txt', '/old29.txt', '/new0.txt', '/new1.txt'])
    expect(toast.warning).toHaveBeenCalledTimes(1)
    expect(toast.warning).toHaveBeenCalledWith('You can add up to 50 files; only the first 50 were kept')
  })

  it('lists extensions and known sizes, and scans folders of a multiple field', async () => {
    pickAnswers('/dir')
    backend.handlers.scan_task_files_in_directory = () => [{ path: '/dir/photo.PNG', sizeBytes: 1536 }]
    view = await render(
      <TaskFileField field={field('taskfile', { multiple: true, fileExt: ['png'] })} value={['/x/.env']} onChange={onChange} />,
    )
    await click(byText(view.container, 'button', 'Add folder'))
    expect(backend.argsOf('shell/open_dialog')).toEqual([{ directory: true, multiple: false, filters: [] }])
    expect(backend.sent()).toEqual([['scan_task_files_in_directory', { directoryPath: '/dir', fileExt: ['png'] }]])
    expect(onChange).toHaveBeenCalledWith(['/x/.env', '/dir/photo.PNG'])
    await view.rerender(
      <TaskFileField field={field('taskfile', { multiple: true, fileExt: ['png'] })} value={onChange.mock.calls[0][0]} onChange={onChange} />,
    )
    const rows = [...view.container.querySelectorAll('tbody tr')].map((row) =>
      [...row.querySelectorAll('td')].slice(0, 3).map((cell) => cell.textContent),
    )
    expect(rows).toEqual([
      ['/x/.env', '-', '-'],
      ['/dir/photo.PNG', 'png', '1.5 KB'],
    ])
    expect(view.container.querySelector('table')?.getAttribute('aria-label')).toBe('Selected files for Files')
  })

  it('replaces the value of a single field and has no folder button', async () => {
    pickAnswers('/one.txt')
    acceptAll()
    view = await render(<TaskFileField field={field('taskfile')} value={['/old.txt']} onChange={onChange} />)
    expect(byText(view.container, 'button', 'Add folder')).toBeUndefined()
    await click(byText(view.container, 'button', 'Add files'))
    expect(onChange).toHaveBeenCalledWith(['/one.txt'])
  })

  it('clears all files only after confirmation', async () => {
    view = await render(<TaskFileField field={field('taskfile', { multiple: true })} value={['/a', '/b']} onChange={onChange} />)
    await click(byText(view.container, 'button', 'Clear all'))
    expect(document.body.textContent).toContain('This removes all 2 files from the list.')
    expect(onChange).not.toHaveBeenCalled()
    await click(byText(document.body, 'button', 'Clear'))
    expect(onChange).toHaveBeenCalledWith([])
  })

  it('shows the whole path after hovering 200 ms', async () => {
    vi.useFakeTimers()
    try {
      view = await render(<TaskFileField field={field('taskfile')} value={['/very/long/path.txt']} onChange={onChange} />)
      const cell = view.container.querySelector('.path-cell')!
      await act(async () => {
        cell.dispatchEvent(new MouseEvent('mouseover', { bubbles: true }))
        vi.advanceTimersByTime(199)
      })
      expect(view.container.querySelector('[role=tooltip]')).toBeNull()
      await act(async () => vi.advanceTimersByTime(1))
      expect(view.container.querySelector('[role=tooltip]')?.textContent).toBe('/very/long/path.txt')
      await act(async () => cell.dispatchEvent(new MouseEvent('mouseout', { bubbles: true })))
      expect(view.container.querySelector('[role=tooltip]')).toBeNull()
    } finally {
      vi.useRealTimers()
    }
  })

  it.each([
    [{ left: 0, bottom: 20 }, 1000, { width: 680, left: 8, top: 28 }],
    [{ left: 900, bottom: 0 }, 1000, { width: 680, left: 312, top: 8 }],
    [{ left: 50, bottom: 10 }, 500, { width: 400, left: 50, top: 18 }],
  ])('places the tooltip of cell %j in a window %s wide', (cell, width, box) => {
    expect(tooltipBox(cell, width)).toEqual(box)
  })
})

describe('ColorPaletteField', () => {
  it('adds a typed colour once and reports the repeat', async () => {
    view = await render(<ColorPaletteField field={field('color_palette')} value={[]} onChange={onChange} />)
    const box = view.container.querySelector('[aria-label="Hex color code"]')
    await typeInto(box, '#12zz34ab')
    expect((box as HTMLInputElement).value).toBe('1234AB')
    await click(byText(view.container, 'button', 'Add color'))
    expect(onChange).toHaveBeenLastCalledWith(['#1234ab'])
    await view.rerender(<ColorPaletteField field={field('color_palette')} value={['#1234ab']} onChange={onChange} />)
    await typeInto(box, '1234AB')
    await click(byText(view.container, 'button', 'Add color'))
    expect(toast.error).toHaveBeenCalledWith('This color is already in the list')
    expect(view.container.querySelector('[aria-label="Remove color 1234AB"]')).not.toBeNull()
  })

  it('restores the current colour when the box is left unfinished', async () => {
    view = await render(<ColorPaletteField field={field('color_palette')} value="ff0000" onChange={onChange} />)
    const box = view.container.querySelector<HTMLInputElement>('[aria-label="Hex color code"]')!
    expect(box.value).toBe('FF0000')
    await typeInto(box, 'abc')
    await act(async () => box.dispatchEvent(new FocusEvent('focusout', { bubbles: true })))
    expect(box.value).toBe('FF0000')
  })

  it('explains that screen picking is unavailable without an eye dropper', async () => {
    view = await render(<ColorPaletteField field={field('color_palette')} value={[]} onChange={onChange} />)
    await click(byText(view.container, 'button', 'Pick from screen'))
    expect(toast.error).toHaveBeenCalledWith('Picking colors from the screen is not supported here')
  })
})

describe('BrushMaskCanvasField', () => {
  const withImage = JSON.stringify({ sourceImage: '/shots/a.png', maskImage: '' })

  it('imports an image with an empty mask', async () => {
    pickAnswers('/shots/b.png')
    acceptAll()
    view = await render(<BrushMaskCanvasField field={field('brush_mask_canvas')} value="" onChange={onChange} />)
    await click(byText(view.container, 'button', 'Import image'))
    expect(onChange).toHaveBeenCalledWith('{"sourceImage":"/shots/b.png","maskImage":""}')
  })

  it('drops a stroke made of one click and exports nothing', async () => {
    view = await render(<BrushMaskCanvasField field={field('brush_mask_canvas')} value={withImage} onChange={onChange} />)
    const area = view.container.querySelector<HTMLElement>('.painting-area')!
    area.getBoundingClientRect = () => ({ left: 0, top: 0, width: 320, height: 240, right: 320, bottom: 240, x: 0, y: 0, toJSON: () => ({}) })
    await act(async () => {
      area.dispatchEvent(new MouseEvent('pointerdown', { bubbles: true, clientX: 10, clientY: 10 }))
      area.dispatchEvent(new MouseEvent('pointerup', { bubbles: true, clientX: 10, clientY: 10 }))
    })
    await flush()
    expect(onChange).not.toHaveBeenCalled()
    expect(backend.countOf('save_binary_file')).toBe(0)
    expect(byText(view.container, 'button', 'Clear strokes')?.hasAttribute('disabled')).toBe(true)
  })

  it('leaves an empty mask when the painted image can no longer be read', async () => {
    view = await render(<BrushMaskCanvasField field={field('brush_mask_canvas')} value={withImage} onChange={onChange} />)
    const area = view.container.querySelector<HTMLElement>('.painting-area')!
    area.getBoundingClientRect = () => ({ left: 0, top: 0, width: 320, height: 240, right: 320, bottom: 240, x: 0, y: 0, toJSON: () => ({}) })
    const image = vi.spyOn(window, 'Image').mockImplementation(function (this: HTMLImageElement) {
      const element = document.createElement('img')
      queueMicrotask(() => element.onerror?.(new Event('error')))
      return element
    } as unknown as () => HTMLImageElement)
    try {
      await act(async () => {
        area.dispatchEvent(new MouseEvent('pointerdown', { bubbles: true, clientX: 10, clientY: 10 }))
      })
      await act(async () => {
        area.dispatchEvent(new MouseEvent('pointermove', { bubbles: true, clientX: 100, clientY: 100 }))
      })
      await act(async () => {
        area.dispatchEvent(new MouseEvent('pointerup', { bubbles: true }))
      })
      await flush()
      expect(onChange).toHaveBeenLastCalledWith(withImage)
      expect(backend.countOf('save_binary_file')).toBe(0)
    } finally {
      image.mockRestore()
    }
  })
})
