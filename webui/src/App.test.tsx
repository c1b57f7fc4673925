import { afterEach, beforeEach, expect, test, vi } from 'vitest'
import { render, type Rendered } from './test/render'

const ipc = vi.hoisted(() => ({ getAppVersion: vi.fn(async () => '1.0.0'), setAppLocale: vi.fn(async () => undefined) }))
vi.mock('./shared/ipc', () => ({ ipc }))

const { default: App } = await import('./App')

let view: Rendered
beforeEach(() => ipc.setAppLocale.mockClear())
afterEach(() => view.unmount())

test('app_shows_the_product_name_as_its_heading', async () => {
  view = await render(<App />)
  expect(view.container.querySelector('h1')?.textContent).toBe('ZELQUOR')
  expect(view.container.querySelector('[data-testid="app-version"]')?.textContent).toBe('v1.0.0')
})

test('app_reports_the_ui_language_to_the_backend_once_at_start', async () => {
  view = await render(<App />)
  await view.rerender(<App />)
  expect(ipc.setAppLocale).toHaveBeenCalledTimes(1)
  expect(ipc.setAppLocale).toHaveBeenCalledWith('en')
})
