import { act } from 'react'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import '../../shared/i18n/instance'
import { featureProductTypes } from '../../shared/features/vocabulary'
import type { JsonObject } from '../../shared/ipc/types'
import { backend } from '../../test/fakeIpc'
import { byText, click, flush, render, typeInto, type Rendered } from '../../test/render'
import type { InspirationClient, InspirationFilters } from './inspirationClient'
import type { InspirationEntry, InspirationListPage } from './inspirationModel'
import { imageSameStyleDefinition, sameStyleRules, videoSameStyleDefinition } from '../../test/inspirationFixtures'

vi.mock('../../shared/ipc', async () => (await import('../../test/fakeIpc')).fakeIpcModule())
const toast = vi.hoisted(() => ({ success: vi.fn(), error: vi.fn(), warning: vi.fn() }))
vi.mock('sonner', () => ({ toast }))

const { InspirationPage } = await import('./InspirationPage')

class FakeObserver {
  static live: FakeObserver[] = []
  disconnected = false
  constructor(readonly callback: IntersectionObserverCallback) {
    FakeObserver.live.push(this)
  }
  observe() {}
  disconnect() {
    this.disconnected = true
  }
}

async function scrollToEnd() {
  const observer = FakeObserver.live.filter((o) => !o.disconnected).at(-1)
  if (!observer) throw new Error('no scroll observer')
  await act(async () => observer.callback([{ isIntersecting: true } as IntersectionObserverEntry], observer as never))
}

function deferred<T>() {
  let resolve!: (value: T) => void
  let reject!: (error: unknown) => void
  const promise = new Promise<T>((res, rej) => {
    resolve = res
    reject = rej
  })
  return { promise, resolve, reject }
}

const entry = (id: string, overrides: Partial<InspirationEntry> = {}): InspirationEntry => ({
  id,
  name: `Entry ${id}`,
  mediaType: 'image',
  mediaUrl: `https://cdn.test/${id}.png`,
  coverUrl: `https://cdn.test/${id}-cover.png`,
  presetPrompt: `prompt ${id}`,
  presetConfig: '',
  categoryName: 'Beauty',
  ...overrides,
})
const page = (items: InspirationEntry[], number = 1, hasMore = false): InspirationListPage => ({ items, page: number, hasMore })

let listPage: ReturnType<typeof vi.fn<(token: string, page: number, filters: InspirationFilters) => Promise<InspirationListPage>>>
let client: InspirationClient
let view: Rendered | undefined

beforeEach(() => {
  FakeObserver.live = []
  vi.stubGlobal('IntersectionObserver', FakeObserver)
  backend.reset()
  listPage = vi.fn(async () => page([entry('a')]))
  client = {
    listCategories: vi.fn(async () => [{ id: 'c1', name: 'Beauty' }]),
    listPage,
  }
})

afterEach(async () => {
  await view?.unmount()
  view = undefined
  vi.useRealTimers()
  vi.unstubAllGlobals()
  vi.clearAllMocks()
})

const session = { accessToken: ' tok ', pointsBalance: 1000 }
const onCreated = vi.fn()

async function show(overrides: Partial<Parameters<typeof InspirationPage>[0]> = {}) {
  view = await render(
    <InspirationPage
      accessToken="tok"
      session={session}
      sameStyleDefinition={imageSameStyleDefinition}
      videoSameStyleDefinition={videoSameStyleDefinition}
      pointsRules={sameStyleRules}
      onSameStyleTaskCreated={onCreated}
      client={client}
      {...overrides}
    />,
  )
  await flush()
  return view.container
}

const cards = (root: ParentNode) => [...root.querySelectorAll('[data-entry-id]')].map((card) => card.getAttribute('data-entry-id'))
const filtersOf = (call: number) => listPage.mock.calls[call][2]
const dialog = () => document.querySelector('[role="dialog"]:last-of-type') as HTMLElement

describe('InspirationPage gallery', () => {
  it('asks to sign in and sends nothing without a token', async () => {
    const root = await show({ accessToken: '  ' })
    expect(root.textContent).toContain('Please sign in to browse inspiration.')
    expect(client.listCategories).not.toHaveBeenCalled()
    expect(listPage).not.toHaveBeenCalled()
  })

  it('loads the categories and the first page, then appends further pages one request at a time', async () => {
    listPage.mockResolvedValueOnce(page([entry('a'), entry('b')], 1, true))
    const root = await show()
    expect(client.listCategories).toHaveBeenCalledWith('tok')
    expect(listPage).toHaveBeenCalledWith('tok', 1, { categoryId: 'all', mediaType: 'all', search: '' })
    expect(byText(root, 'button', 'Beauty')).toBeDefined()
    expect(cards(root)).toEqual(['a', 'b'])
    expect(root.textContent).toContain('Scroll down to load more')

    const second = deferred<InspirationListPage>()
    listPage.mockReturnValueOnce(second.promise)
    await scrollToEnd()
    await scrollToEnd()
    expect(listPage).toHaveBeenCalledTimes(2)
    expect(listPage.mock.calls[1][1]).toBe(2)
    expect(root.textContent).toContain('Loading more…')
    await act(async () => second.resolve(page([entry('c')], 2, false)))
    expect(cards(root)).toEqual(['a', 'b', 'c'])
    expect(root.textContent).toContain('Everything is loaded')
  })

  it('keeps the list and toasts when a further page fails, shows the error when the first page fails', async () => {
    listPage.mockResolvedValueOnce(page([entry('a')], 1, true)).mockRejectedValueOnce(new Error('busy'))
    const root = await show()
    await scrollToEnd()
    await flush()
    expect(toast.error).toHaveBeenCalledWith('busy')
    expect(cards(root)).toEqual(['a'])

    listPage.mockRejectedValueOnce(new Error(''))
    await click(byText(root, 'button', 'Video'))
    expect(root.textContent).toContain('Failed to load inspiration.')
    expect(cards(root)).toEqual([])
  })

  it('reloads page 1 for each filter and says when nothing matches', async () => {
    const root = await show()
    listPage.mockResolvedValue(page([]))
    await click(byText(root, 'button', 'Beauty'))
    await click(byText(root, 'button', 'Image set'))
    expect(filtersOf(1)).toEqual({ categoryId: 'c1', mediaType: 'all', search: '' })
    expect(filtersOf(2)).toEqual({ categoryId: 'c1', mediaType: 'image_set', search: '' })
    expect(root.textContent).toContain('No templates match these filters.')
  })

  it('applies the search 300 ms after typing, after an immediate reload for a category change', async () => {
    const root = await show()
    vi.useFakeTimers()
    await typeInto(root.querySelector('input[type="search"]'), '  red ')
    await click(byText(root, 'button', 'Beauty'))
    expect(listPage).toHaveBeenCalledTimes(2)
    expect(filtersOf(1)).toEqual({ categoryId: 'c1', mediaType: 'all', search: '' })
    await act(async () => vi.advanceTimersByTime(300))
    expect(listPage).toHaveBeenCalledTimes(3)
    expect(filtersOf(2)).toEqual({ categoryId: 'c1', mediaType: 'all', search: 'red' })
  })

  it('shows the newest filter even when an older reply arrives last', async () => {
    const old = deferred<InspirationListPage>()
    listPage.mockReturnValueOnce(old.promise)
    const root = await show()
    listPage.mockResolvedValueOnce(page([entry('video')]))
    await click(byText(root, 'button', 'Video'))
    await act(async () => old.resolve(page([entry('stale')])))
    expect(cards(root)).toEqual(['video'])
  })

  it('disables same style for entries without a prompt or with a local image in a set', async () => {
    listPage.mockResolvedValueOnce(
      page([
        entry('none', { presetPrompt: ' ' }),
        entry('set', { mediaType: 'image_set', mediaUrl: 'https://c/1.png@@/home/me/2.png' }),
      ]),
    )
    const root = await show()
    const buttons = [...root.querySelectorAll<HTMLButtonElement>('[data-entry-id] .button')]
    expect(buttons.map((b) => [b.disabled, b.title])).toEqual([
      [true, 'This template has no preset prompt.'],
      [true, 'Some images of this set are not available online.'],
    ])
  })

  it('previews an image set and steps through it in the lightbox', async () => {
    listPage.mockResolvedValueOnce(page([entry('set', { mediaType: 'image_set', mediaUrl: 'https://c/1.png@@https://c/2.png@@https://c/3.png' })]))
    const root = await show()
    await click(root.querySelector('.inspiration-cover'))
    await click(byText(dialog(), 'button', 'Image 3'))
    expect(dialog().querySelector('h2')?.textContent).toBe('Entry set (3/3)')
    await click(dialog().querySelector('[aria-label="Next image"]'))
    expect(dialog().querySelector('h2')?.textContent).toBe('Entry set (1/3)')
    await act(async () => window.dispatchEvent(new KeyboardEvent('keydown', { key: 'ArrowLeft' })))
    expect(dialog().querySelector('h2')?.textContent).toBe('Entry set (3/3)')
    await click(dialog().querySelectorAll('.lightbox-dot')[1])
    expect(dialog().querySelector('img')?.getAttribute('src')).toBe('https://c/2.png')
  })

  it('closes the preview and its lightbox with their close buttons', async () => {
    listPage.mockResolvedValueOnce(page([entry('set', { mediaType: 'image_set', mediaUrl: 'https://c/1.png@@https://c/2.png' })]))
    const root = await show()
    await click(root.querySelector('.inspiration-cover'))
    await click(byText(dialog(), 'button', 'Image 2'))
    const dialogs = () => [...document.querySelectorAll('[role="dialog"]')]
    expect(dialogs()).toHaveLength(2)
    await click(dialogs()[1].querySelector('[aria-label="Close"]'))
    expect(dialogs().map((shown) => shown.querySelector('h2')?.textContent)).toEqual(['Entry set'])
    await click(dialog().querySelector('[aria-label="Close"]'))
    expect(dialogs()).toHaveLength(0)
  })
})

describe('InspirationPage same style', () => {
  function answerCreation() {
    backend.handlers.get_product_preparation_status = () => ({ status: 'ready' })
    backend.handlers.validate_task_files = (payload) =>
      ((payload.paths as string[] | undefined) ?? []).map((path) => ({ path, sizeBytes: 10 }))
    backend.handlers.create_task_group = (payload) => ({
      root: { id: 'root-1', productType: 'x', status: 'pending' },
      children: (payload.inputs as unknown[]).map((_, i) => ({ id: `child-${i}`, productType: 'x', status: 'queued' })),
    })
    backend.handlers.create_task = () => ({ id: 'task-1', productType: 'x', status: 'queued' })
  }
  const creations = () => backend.calls.filter((call) => call.command.startsWith('create_task'))
  const submitButton = () => byText(dialog(), 'button', 'Create task') as HTMLButtonElement

  it('creates one image task per product image with the entry as the remote reference', async () => {
    answerCreation()
    listPage.mockResolvedValueOnce(page([entry('a', { presetConfig: '{"image_ratio":"1:1"}' })]))
    const root = await show()
    await click(byText(root, 'button', 'Same style'))
    expect((dialog().querySelector('textarea') as HTMLTextAreaElement).value).toBe('prompt a')
    backend.handlers['shell/open_dialog'] = () => ['/p/a.png', '/p/b.png']
    await click(dialog().querySelector('[aria-label="Choose images"], .add-slot'))
    await flush()
    expect(dialog().textContent).toContain('Estimated cost: 20 credits')
    await click(submitButton())
    await flush()

    expect(backend.commands()).toContain('get_product_preparation_status')
    expect(creations()).toHaveLength(1)
    const payload = creations()[0].args?.payload as { productType: string; inputs: JsonObject[]; accessToken: string }
    expect(creations()[0].command).toBe('create_task_group')
    expect(payload.productType).toBe(featureProductTypes.imageSameStyle)
    expect(payload.accessToken).toBe('tok')
    expect(payload.inputs.map((input) => [input.image, input.image_ratio, input.prompt, input.reference_image_url])).toEqual([
      ['/p/a.png', '1:1', 'prompt a', 'https://cdn.test/a.png'],
      ['/p/b.png', '1:1', 'prompt a', 'https://cdn.test/a.png'],
    ])
    expect(toast.success).toHaveBeenCalledWith('2 image same-style tasks created.')
    expect(onCreated).toHaveBeenCalledWith('root-1')
    expect(document.querySelector('[role="dialog"]')).toBeNull()
  })

  it.each([
    ['too few points', 5, undefined, 'Not enough credits: 1 task × 10 = 10 credits needed, balance 5.'],
    ['a product that is not ready', 1000, { status: 'missing', message: '' }, 'Image same style is not ready yet.'],
    ['a refused creation', 1000, { status: 'ready', fail: ' product not found: cloud.image_same_style ' }, 'product not found: cloud.image_same_style'],
  ])('keeps the dialog open on %s', async (_, balance, status, message) => {
    answerCreation()
    if (status) backend.handlers.get_product_preparation_status = () => status
    if (status && 'fail' in status) {
      backend.handlers.create_task = () => {
        throw status.fail
      }
    }
    const root = await show({ session: { accessToken: 'tok', pointsBalance: balance } })
    await click(byText(root, 'button', 'Same style'))
    backend.handlers['shell/open_dialog'] = () => ['/p/a.png']
    await click(dialog().querySelector('.add-slot'))
    await flush()
    await click(submitButton())
    await flush()
    expect(toast.error).toHaveBeenCalledWith(message)
    expect(dialog().querySelector('h2')?.textContent).toBe('Image same style')
  })

  it('refuses without the product config of the entry kind', async () => {
    listPage.mockResolvedValueOnce(page([entry('v', { mediaType: 'video', mediaUrl: 'https://c/v.mp4' })]))
    const root = await show({ videoSameStyleDefinition: null })
    await click(byText(root, 'button', 'Same style'))
    expect(toast.error).toHaveBeenCalledWith('Video same-style product config not loaded. Please retry.')
    expect(document.querySelector('[role="dialog"]')).toBeNull()
  })

  it('turns an image set into one task per selected image and hands them to the workspace', async () => {
    answerCreation()
    const onTasksCreated = vi.fn()
    listPage.mockResolvedValueOnce(
      page([
        entry('set', {
          name: 'Seasons',
          mediaType: 'image_set',
          mediaUrl: 'https://c/1.png@@https://c/2.png@@https://c/3.png',
          presetPrompt: 'spring@@summer@@autumn',
          presetConfig: '{"image_ratio":"1:1"}',
        }),
      ]),
    )
    const frame = { x: 1, y: 2, width: 300, height: 400 }
    const workspaceContext = { productImagePath: '/p/shoe.png', outputDir: '/p', onTasksCreated, getPlaceholderFrame: () => frame }
    const root = await show({ embedded: true, workspaceContext })
    expect(root.textContent).toContain('Find inspiration')
    await click(byText(root, 'button', 'Same style'))
    const second = dialog().querySelector('[data-entry="2"] input[type="checkbox"]')
    await click(second)
    expect(dialog().textContent).toContain('Estimated cost: 20 credits (2 tasks × 10 credits)')
    await click(submitButton())
    await flush()

    const payload = creations()[0].args?.payload as { inputs: JsonObject[] }
    expect(payload.inputs.map((input) => [input.image, input.image_ratio, input.prompt, input.custom_base_name, input.output_dir])).toEqual([
      ['/p/shoe.png', '1:1', 'spring', 'shoe_same-style_Seasons_1', '/p'],
      ['/p/shoe.png', '3:4', 'autumn', 'shoe_same-style_Seasons_3', '/p'],
    ])
    expect(onTasksCreated).toHaveBeenCalledWith({
      rootTaskId: 'root-1',
      children: [
        { taskId: 'child-0', typeLabel: 'Image set same style' },
        { taskId: 'child-1', typeLabel: 'Image set same style' },
      ],
      placeholderFrame: frame,
    })
    expect(toast.success).toHaveBeenCalledWith('Task created.')
    expect(onCreated).not.toHaveBeenCalled()
  })
})
