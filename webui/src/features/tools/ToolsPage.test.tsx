import { afterEach, describe, expect, it, vi } from 'vitest'
import '../../shared/i18n/instance'
import type { ProductDefinition } from '../../shared/ipc/types'
import { byText, click, render, typeInto, type Rendered } from '../../test/render'
import { ToolsPage, type ToolsPageProps } from './ToolsPage'
import { filterProductsByName } from './toolsSearch'

const product = (productType: string, name: string, extra: Partial<ProductDefinition> = {}): ProductDefinition => ({
  productType,
  name,
  executionMode: 'cloud',
  form: { fields: [] },
  ...extra,
})

const products = [
  product('cloud.main', 'Main Image', { description: 'Hero shots', cardImagePath: ' https://cdn.example/main.png ' }),
  product('local.scene', 'Scene image', { executionMode: 'local', cardImagePath: '  ' }),
  product('cloud.video', 'Video script'),
]

let view: Rendered
afterEach(async () => {
  await view?.unmount()
})

function setup(overrides: Partial<ToolsPageProps> = {}) {
  const props: ToolsPageProps = {
    error: null,
    isRefreshingProducts: false,
    pageTitle: 'Images',
    products,
    onOpenTaskDialog: vi.fn(),
    onRefreshProducts: vi.fn(),
    ...overrides,
  }
  return props
}

const cards = () => [...view.container.querySelectorAll<HTMLElement>('.tool-card')]
const names = () => cards().map((card) => card.querySelector('h3')?.textContent)

describe('filterProductsByName', () => {
  it.each([
    ['', ['Main Image', 'Scene image', 'Video script']],
    ['  IMAGE ', ['Main Image', 'Scene image']],
    ['script', ['Video script']],
    ['audio', []],
  ])('search %j', (search, expected) => {
    expect(filterProductsByName(products, search).map((p) => p.name)).toEqual(expected)
  })
})

describe('ToolsPage', () => {
  it('shows one card per product with image, local badge and description fallback', async () => {
    view = await render(<ToolsPage {...setup()} />)
    expect(view.container.querySelector('h1')?.textContent).toBe('Images')
    expect(names()).toEqual(['Main Image', 'Scene image', 'Video script'])
    const [main, scene] = cards()
    expect(main.querySelector('img')?.getAttribute('src')).toBe('https://cdn.example/main.png')
    expect(main.textContent).toContain('Hero shots')
    expect(main.querySelector('.tool-card-badge')).toBeNull()
    expect(scene.querySelector('img')).toBeNull()
    expect(scene.querySelector('.tool-card-badge')?.textContent).toBe('Local')
    expect(scene.textContent).toContain('AI tool for your products')
  })

  it('filters by name and says when nothing matches', async () => {
    view = await render(<ToolsPage {...setup()} />)
    await typeInto(view.container.querySelector('input[type="search"]'), ' image')
    expect(names()).toEqual(['Main Image', 'Scene image'])
    await typeInto(view.container.querySelector('input[type="search"]'), 'nothing')
    expect(cards()).toEqual([])
    expect(view.container.textContent).toContain('No products match your search.')
  })

  it('says when the category is empty and shows the error above the list', async () => {
    view = await render(<ToolsPage {...setup({ products: [], error: 'catalog unavailable' })} />)
    expect(view.container.textContent).toContain('No products in this category yet.')
    expect(view.container.querySelector('[role="alert"]')?.textContent).toBe('catalog unavailable')
  })

  it('opens the task dialog from the card or its button, once per click', async () => {
    const props = setup()
    view = await render(<ToolsPage {...props} />)
    await click(cards()[2])
    await click(byText(cards()[0], 'button', 'Start'))
    expect((props.onOpenTaskDialog as ReturnType<typeof vi.fn>).mock.calls).toEqual([['cloud.video'], ['cloud.main']])
  })

  it('refreshes the products, disabled while a refresh runs', async () => {
    const props = setup()
    view = await render(<ToolsPage {...props} />)
    await click(byText(view.container, 'button', 'Refresh products'))
    expect(props.onRefreshProducts).toHaveBeenCalledTimes(1)
    await view.rerender(<ToolsPage {...props} isRefreshingProducts />)
    const refreshing = byText(view.container, 'button', 'Refreshing…') as HTMLButtonElement
    expect(refreshing.disabled).toBe(true)
  })
})
