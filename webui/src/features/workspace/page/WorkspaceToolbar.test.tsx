import { act } from 'react'
import { afterEach, describe, expect, it, vi } from 'vitest'
import { byText, click, render, type Rendered } from '../../../test/render'
import type { DialogId } from '../dialogs/registry'
import { WorkspaceToolbar, type WorkspaceToolbarProps } from './WorkspaceToolbar'

// Menu button, entry text, the dialog it opens.
const entries: [string, string, DialogId][] = [
  ['+ Images', 'Main product image', 'productSet'],
  ['+ Images', 'Selling point image', 'sellingPoint'],
  ['+ Images', 'Detail image', 'detailImage'],
  ['+ Images', 'Amazon A+ image', 'amazonAPlus'],
  ['+ Images', 'Model display image', 'modelDisplay'],
  ['+ Images', 'Scene image', 'productScene'],
  ['+ Videos', 'Main image video', 'mainVideo'],
  ['+ Videos', 'Spoken commerce video', 'spokenVideo'],
  ['+ Videos', 'Viral video replica', 'viralReplica'],
  ['+ Videos', 'Video subject replace', 'subjectReplace'],
  ['+ Videos', 'Precise video product replace', 'preciseReplace'],
  ['+ Marketing', 'Content platform asset', 'marketingContent'],
  ['+ Marketing', 'Ad platform asset', 'marketingAd'],
]

function allProps(overrides: Partial<WorkspaceToolbarProps> = {}): WorkspaceToolbarProps {
  return {
    onImport: vi.fn(),
    onZoomIn: vi.fn(),
    onZoomOut: vi.fn(),
    onResetView: vi.fn(),
    onDelete: vi.fn(),
    brushActive: false,
    onToggleBrush: vi.fn(),
    panActive: false,
    onTogglePan: vi.fn(),
    pointsBalance: 5,
    onOpenDialog: vi.fn(),
    ...overrides,
  }
}

let view: Rendered | null = null
afterEach(async () => {
  await view?.unmount()
  view = null
})

async function show(props: WorkspaceToolbarProps) {
  view = await render(<WorkspaceToolbar {...props} />)
  return view.container
}

const menuButton = (root: HTMLElement, label: string) => byText(root, 'button', label)!
const openMenus = (root: HTMLElement) => [...root.querySelectorAll('[role="menu"]')].map((menu) => menu.getAttribute('aria-label'))
const itemTexts = (root: HTMLElement) => [...root.querySelectorAll('[role="menuitem"]')].map((item) => item.textContent)

// React derives enter and leave from mouseover/mouseout and their related target.
const pointerFromOutsideTo = (target: Element) =>
  act(async () => {
    target.dispatchEvent(new MouseEvent('mouseover', { bubbles: true, relatedTarget: null }))
  })
const pointerMoves = (from: Element, to: Element) =>
  act(async () => {
    from.dispatchEvent(new MouseEvent('mouseout', { bubbles: true, relatedTarget: to }))
    to.dispatchEvent(new MouseEvent('mouseover', { bubbles: true, relatedTarget: from }))
  })

describe('WorkspaceToolbar', () => {
  it.each(entries)('%s → "%s" closes the menu and opens %s', async (menu, entry, dialog) => {
    const props = allProps()
    const root = await show(props)
    await pointerFromOutsideTo(menuButton(root, menu))
    await click(byText(root, '[role="menuitem"]', entry))
    expect(vi.mocked(props.onOpenDialog!).mock.calls).toEqual([[dialog]])
    expect(openMenus(root)).toEqual([])
  })

  it('lists each menu’s entries in order under its tooltip', async () => {
    const root = await show(allProps())
    for (const [menu, tooltip] of [
      ['+ Images', 'Generate images'],
      ['+ Videos', 'Generate videos'],
      ['+ Marketing', 'Marketing assets'],
    ]) {
      const button = menuButton(root, menu)
      expect(button.title).toBe(tooltip)
      await pointerFromOutsideTo(button)
      expect(openMenus(root)).toEqual([tooltip])
      expect(button.getAttribute('aria-expanded')).toBe('true')
      expect(itemTexts(root)).toEqual(entries.filter(([m]) => m === menu).map(([, entry]) => entry))
      await pointerMoves(button, document.body)
    }
  })

  it('keeps the menu open across the bridge and closes it when the pointer leaves', async () => {
    const root = await show(allProps())
    const button = menuButton(root, '+ Videos')
    await pointerFromOutsideTo(button)
    const bridge = root.querySelector('.workspace-toolbar-bridge')!
    const menu = root.querySelector('[role="menu"]')!
    expect(bridge).not.toBeNull()
    await pointerMoves(button, bridge)
    await pointerMoves(bridge, menu.firstElementChild!)
    expect(openMenus(root)).toEqual(['Generate videos'])
    await pointerMoves(menu.firstElementChild!, document.body)
    expect(openMenus(root)).toEqual([])
  })

  it('moving to another menu button shows only that menu; Escape closes it', async () => {
    const root = await show(allProps())
    await pointerFromOutsideTo(menuButton(root, '+ Images'))
    await pointerMoves(menuButton(root, '+ Images'), menuButton(root, '+ Marketing'))
    expect(openMenus(root)).toEqual(['Marketing assets'])
    await act(async () => {
      document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }))
    })
    expect(openMenus(root)).toEqual([])
    // A click opens the menu too, for the keyboard.
    await click(menuButton(root, '+ Images'))
    expect(openMenus(root)).toEqual(['Generate images'])
  })

  it.each([
    [12, '12'],
    [-3, '0'],
    [undefined, '0'],
    [null, '0'],
  ])('a balance of %s shows %s', async (balance, shown) => {
    const root = await show(allProps({ pointsBalance: balance }))
    const coin = root.querySelector('.workspace-toolbar-balance')!
    expect(coin.getAttribute('title')).toBe('Current credits balance')
    expect(coin.textContent).toBe(shown)
  })

  it.each([
    ['Zoom in', 'Zoom in', 'onZoomIn'],
    ['Zoom out', 'Zoom out', 'onZoomOut'],
    ['Reset view', 'Reset view', 'onResetView'],
    ['Import', 'Import assets', 'onImport'],
    ['Pan', 'Pan canvas', 'onTogglePan'],
    ['Brush', 'Brush', 'onToggleBrush'],
    ['Delete', 'Delete selected', 'onDelete'],
  ] as const)('"%s" (tooltip "%s") calls %s', async (name, tooltip, handler) => {
    const props = allProps()
    const root = await show(props)
    const button = [...root.querySelectorAll<HTMLButtonElement>('button')].find(
      (candidate) => (candidate.getAttribute('aria-label') ?? candidate.textContent) === name,
    )!
    expect(button.title).toBe(tooltip)
    await click(button)
    expect(props[handler]).toHaveBeenCalledTimes(1)
  })

  it.each([
    [false, false],
    [true, false],
    [false, true],
  ])('brush %s and pan %s are highlighted as set', async (brushActive, panActive) => {
    const root = await show(allProps({ brushActive, panActive }))
    const pressed = (label: string) => {
      const button = byText(root, 'button', label)!
      return [button.getAttribute('aria-pressed') === 'true', button.classList.contains('is-active')]
    }
    expect(pressed('Brush')).toEqual([brushActive, brushActive])
    expect(pressed('Pan')).toEqual([panActive, panActive])
  })
})
