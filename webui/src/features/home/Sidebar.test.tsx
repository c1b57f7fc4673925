import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import '../../shared/i18n/instance'
import { backend } from '../../test/fakeIpc'
import { byText, click, flush, render, type Rendered } from '../../test/render'

vi.mock('../../shared/ipc', async () => (await import('../../test/fakeIpc')).fakeIpcModule())

const { Sidebar } = await import('./Sidebar')

let view: Rendered
beforeEach(() => {
  backend.reset()
  backend.handlers = { 'shell/app_version': () => '1.4.0', open_external_url: () => null }
})
afterEach(() => view.unmount())

async function show(count: number, activeView = 'start') {
  const onChangeView = vi.fn()
  const onSelectToolCategory = vi.fn()
  view = await render(
    <Sidebar
      activeView={activeView}
      activeToolCategoryId="c2"
      toolCategories={[{ id: 'c1', name: 'Images' }, { id: 'c2', name: 'Video' }]}
      onChangeView={onChangeView}
      onSelectToolCategory={onSelectToolCategory}
      workflowAutomationQueuedRunningCount={count}
    />,
  )
  await flush()
  return { onChangeView, onSelectToolCategory }
}

describe('Sidebar', () => {
  it.each([
    [150, '99+'],
    [3, '3'],
    [0, null],
  ])('with %i automation rows the badge reads %s', async (count, text) => {
    await show(count)
    expect(view.container.querySelector('.nav-badge')?.textContent ?? null).toBe(text)
  })

  it('opens the support page in the browser and keeps the view', async () => {
    const { onChangeView } = await show(0)
    await click(byText(view.container, 'button', 'Support'))
    expect(backend.payloadsOf('open_external_url')).toEqual([{ url: 'https://site.example/contact' }])
    expect(onChangeView).not.toHaveBeenCalled()
  })

  it('hides the support entry while no website address is configured', async () => {
    backend.website = false
    await show(0)
    expect(byText(view.container, 'button', 'Support')).toBeUndefined()
    expect(byText(view.container, 'button', 'Inspiration')).toBeDefined()
  })

  it('switches views and tool categories', async () => {
    const { onChangeView, onSelectToolCategory } = await show(0, 'tools')
    await click(byText(view.container, 'button', 'Models'))
    await click(byText(view.container, 'button', 'Images'))
    expect(onChangeView).toHaveBeenCalledWith('model_library')
    expect(onSelectToolCategory).toHaveBeenCalledWith('c1')
    expect(byText(view.container, 'button', 'Video')?.getAttribute('aria-current')).toBe('page')
  })

  it('shows the version once known and hides it when the call fails', async () => {
    await show(0)
    expect(view.container.querySelector('.nav-version')?.textContent).toBe('v1.4.0')
    await view.unmount()
    backend.handlers['shell/app_version'] = () => new Error('no shell')
    await show(0)
    expect(view.container.querySelector('.nav-version')).toBeNull()
  })
})
