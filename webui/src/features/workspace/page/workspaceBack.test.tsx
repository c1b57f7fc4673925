import { afterEach, describe, expect, it, vi } from 'vitest'
import { MemoryRouter, Route, Routes, useLocation, type InitialEntry } from 'react-router-dom'
import { click, render, type Rendered } from '../../../test/render'
import { useWorkspaceBack } from './workspaceBack'

function BackButton() {
  const back = useWorkspaceBack()
  return <button onClick={back}>back</button>
}

// Shows where the router went and with which state.
function Where() {
  const location = useLocation()
  return <output>{JSON.stringify([`${location.pathname}${location.search}${location.hash}`, location.state])}</output>
}

let view: Rendered | null = null
afterEach(async () => {
  await view?.unmount()
  view = null
  vi.restoreAllMocks()
})

describe('useWorkspaceBack', () => {
  const workspace = '/products/p1'
  it.each<[string, InitialEntry[], number, unknown]>([
    [
      'returnTo with its search, hash and state',
      [{ pathname: workspace, state: { returnTo: { pathname: '/automation', search: '?run=2', hash: '#log', state: { tab: 3 } } } }],
      1,
      ['/automation?run=2#log', { tab: 3 }],
    ],
    ['one step back without returnTo', ['/ideas', workspace], 2, ['/ideas', null]],
    ['a returnTo without a path counts as none', ['/ideas', { pathname: workspace, state: { returnTo: { search: '?x' } } }], 2, ['/ideas', null]],
    ['the product library without history', [workspace], 1, ['/', { activeView: 'product_library' }]],
  ])('%s', async (_name, entries, historyLength, expected) => {
    vi.spyOn(window.history, 'length', 'get').mockReturnValue(historyLength)
    view = await render(
      <MemoryRouter initialEntries={entries} initialIndex={entries.length - 1}>
        <Routes>
          <Route path="/products/:productId" element={<BackButton />} />
          <Route path="*" element={<Where />} />
        </Routes>
      </MemoryRouter>,
    )
    await click(view.container.querySelector('button'))
    expect(JSON.parse(view.container.querySelector('output')?.textContent ?? 'null')).toEqual(expected)
  })
})
