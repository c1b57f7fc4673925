import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import '../../shared/i18n/instance'
import { backend } from '../../test/fakeIpc'
import { click, flush, render, type Rendered } from '../../test/render'

const toast = vi.hoisted(() => ({ success: vi.fn(), error: vi.fn() }))

vi.mock('../../shared/ipc', async () => (await import('../../test/fakeIpc')).fakeIpcModule())
vi.mock('sonner', () => ({ toast }))

const { StartPage } = await import('./StartPage')

const product = { id: 'prod-1', name: 'Red mug', sellingPoints: 'Glossy', baseImagePath: '/ws/products/Red mug/base.png' }

let view: Rendered
beforeEach(() => {
  // Frames come at once, so a test never waits on the display.
  vi.stubGlobal('requestAnimationFrame', (callback: FrameRequestCallback) => setTimeout(() => callback(0), 0))
  backend.reset()
  backend.handlers = {
    'shell/open_dialog': () => '/pics/mug.jpg',
    analyze_product_image: () => ({ productName: 'Red mug', sellingPoints: 'Glossy' }),
    create_product_with_base_image: () => product,
    save_product_workspace_snapshot: () => null,
  }
})
afterEach(async () => {
  await view?.unmount()
  vi.unstubAllGlobals()
  vi.clearAllMocks()
})

const settle = async () => {
  for (let i = 0; i < 8; i += 1) await flush()
}
const upload = async () => {
  await click(view.container.querySelector('.start-upload'))
  await settle()
}
const shownPicture = () => view.container.querySelector('[data-testid="start-picture"]')?.textContent

describe('StartPage', () => {
  it('analyses the picture, creates the product with its first snapshot and hands it on', async () => {
    const onProductCreated = vi.fn()
    view = await render(<StartPage accessToken=" tok-1 " onProductCreated={onProductCreated} />)
    await upload()
    expect(backend.argsOf('shell/open_dialog')).toEqual([
      expect.objectContaining({ multiple: false, directory: false, filters: [{ name: 'Images', extensions: ['png', 'jpg', 'jpeg', 'webp', 'bmp'] }] }),
    ])
    expect(backend.sent()).toEqual([
      ['analyze_product_image', { accessToken: 'tok-1', imagePath: '/pics/mug.jpg', generationLanguage: 'English' }],
      ['create_product_with_base_image', { name: 'Red mug', sellingPoints: 'Glossy', imagePath: '/pics/mug.jpg' }],
      ['save_product_workspace_snapshot', { productId: 'prod-1', snapshotJson: expect.any(String) }],
    ])
    expect(JSON.parse(backend.payloadsOf('save_product_workspace_snapshot')[0].snapshotJson as string)).toEqual({
      zoomScale: 1,
      items: [{ assetPath: product.baseImagePath, assetName: 'base.png', centered: true, x: 0, y: 0, scaleX: 1, scaleY: 1 }],
    })
    expect(toast.success).toHaveBeenCalledWith('Product created successfully.')
    expect(onProductCreated).toHaveBeenCalledWith(product)
  })

  it('without a handler it returns to the empty picker', async () => {
    view = await render(<StartPage accessToken="tok-1" />)
    await upload()
    expect(toast.success).toHaveBeenCalled()
    expect(shownPicture()).toBe('Supports PNG, JPG, JPEG, WEBP and BMP')
  })

  it.each([[''], ['   '], [null]])('asks to sign in with token %j and calls no command', async (token) => {
    view = await render(<StartPage accessToken={token} />)
    await upload()
    expect(toast.error).toHaveBeenCalledWith('Please sign in before using cloud AI analysis.')
    expect(backend.sent()).toEqual([])
  })

  it('a cancelled dialog does nothing', async () => {
    backend.handlers['shell/open_dialog'] = () => null
    view = await render(<StartPage accessToken="tok-1" />)
    await upload()
    expect(backend.sent()).toEqual([])
    expect(toast.error).not.toHaveBeenCalled()
  })

  it('shows the analysing panel while the cloud works', async () => {
    let answer: (value: unknown) => void = () => undefined
    backend.handlers.analyze_product_image = () => new Promise((resolve) => (answer = resolve))
    view = await render(<StartPage accessToken="tok-1" />)
    await upload()
    expect(view.container.querySelector('[role="status"]')?.textContent).toBe('Analyzing your product image…')
    answer({ productName: 'Red mug', sellingPoints: '' })
    await settle()
    expect(backend.commands()).toContain('save_product_workspace_snapshot')
  })

  it.each([
    ['a command text', () => Promise.reject('command analyze_product_image is not available yet'), 'Product image analysis failed. Please try again later.'],
    ['a thrown error', () => Promise.reject(new Error('quota exceeded')), 'quota exceeded'],
  ])('a failed analysis (%s) keeps the picture name and shows a toast', async (_, failure, shown) => {
    backend.handlers.analyze_product_image = failure
    view = await render(<StartPage accessToken="tok-1" />)
    await upload()
    expect(toast.error).toHaveBeenCalledWith(shown)
    expect(shownPicture()).toBe('mug.jpg')
    expect(backend.commands()).toEqual(['analyze_product_image'])
  })

  it('a failed save returns to the empty picker', async () => {
    backend.handlers.create_product_with_base_image = () => Promise.reject('no workspace folder')
    view = await render(<StartPage accessToken="tok-1" />)
    await upload()
    expect(toast.error).toHaveBeenCalledWith('Failed to save the product. Please try again later.')
    expect(shownPicture()).toBe('Supports PNG, JPG, JPEG, WEBP and BMP')
    expect(backend.commands()).not.toContain('save_product_workspace_snapshot')
  })

  it('a failing file dialog shows its toast', async () => {
    backend.handlers['shell/open_dialog'] = () => Promise.reject('portal unavailable')
    view = await render(<StartPage accessToken="tok-1" />)
    await upload()
    expect(toast.error).toHaveBeenCalledWith('Failed to select an image')
  })
})

describe('placeholder pages', () => {
  it.each([
    ['WorksPage', '作品', '这里将集中展示生成结果、历史版本与导出入口。'],
    ['CustomerServicePage', '客服', '如需帮助，请联系官方客服（功能完善中）。'],
  ] as const)('%s shows its fixed card', async (name, title, text) => {
    const pages = await import('./PlaceholderPages')
    const Page = pages[name]
    view = await render(<Page />)
    expect(view.container.querySelector('.card-title')?.textContent).toBe(title)
    expect(view.container.querySelector('.card-description')?.textContent).toBe(text)
  })
})
