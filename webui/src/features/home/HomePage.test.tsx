import { act } from 'react'
import { MemoryRouter, useLocation } from 'react-router-dom'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import '../../shared/i18n/instance'
import { backend } from '../../test/fakeIpc'
import { noTasks, quietHome } from '../../test/homeBackend'
import { byText, click, render, type Rendered } from '../../test/render'
import type { AuthSession } from '../auth/session'

vi.mock('../../shared/ipc', async () => (await import('../../test/fakeIpc')).fakeIpcModule())
vi.mock('../auth/cloudAuth', () => ({ cloudAuth: { fetchProfile: vi.fn(async () => ({})) } }))

const { HomePage } = await import('./HomePage')

const session = { authPhase: 'authenticated', userId: 'u', account: 'a', accessToken: 'tok', refreshToken: 'r' } as AuthSession
let view: Rendered
const settle = () => act(async () => void (await vi.advanceTimersByTimeAsync(0)))
const main = () => view.container.querySelector('main')!

beforeEach(() => {
  vi.useFakeTimers()
  backend.reset()
  backend.desktop = false
  backend.defaults = quietHome
  backend.handlers = {
    task_summary_counts: () => ({ ...noTasks, total: 4, pending: 1, queued: 1, running: 2 }),
    get_runtime_status: () => ({ state: 'failed' }),
    count_workflow_automation_queued_running_tasks: () => 150,
  }
})
afterEach(async () => {
  await view.unmount()
  vi.useRealTimers()
})

describe('HomePage', () => {
  it('wires the dashboard into the top bar and the automation count into the sidebar', async () => {
    view = await render(
      <MemoryRouter>
        <HomePage session={session} theme="dark" onSignOut={vi.fn()} onPatchSession={vi.fn()} onToggleTheme={vi.fn()} />
      </MemoryRouter>,
    )
    await settle()
    expect(view.container.querySelector('.desktop-shell')).not.toBeNull()
    expect(view.container.querySelector('[data-testid="runtime-button"]')?.textContent).toBe(
      'Local engine failed, click to retry',
    )
    expect(view.container.querySelector('.task-center-badge')?.textContent).toBe('4')
    expect(view.container.querySelector('.nav-badge')?.textContent).toBe('99+')
    expect(main().className).toBe('desktop-content')
    expect(main().textContent).toContain('Upload a product image')
    await click(byText(view.container, 'button', 'Models'))
    expect(main().dataset.view).toBe('model_library')
    expect(main().className).toContain('desktop-content--fixed-header-scroll')
    expect(main().querySelector('h1')?.textContent).toBe('Models')
  })

  it('keeps the frame on an unknown address; a view chosen there opens at the home address', async () => {
    let shown = ''
    const Address = () => {
      shown = useLocation().pathname
      return null
    }
    view = await render(
      <MemoryRouter initialEntries={['/nowhere']}>
        <HomePage session={session} theme="dark" onSignOut={vi.fn()} onPatchSession={vi.fn()} onToggleTheme={vi.fn()} />
        <Address />
      </MemoryRouter>,
    )
    await settle()
    expect(main().dataset.view).toBe('not_found')
    expect(main().querySelector('h1')?.textContent).toBe('Page not found')
    expect(view.container.querySelector('.nav-item--active')).toBeNull()
    expect(view.container.querySelector('.task-center-trigger')).not.toBeNull()
    await click(byText(view.container, 'button', 'Models'))
    expect(shown).toBe('/')
    expect(main().dataset.view).toBe('model_library')
    expect(main().querySelector('h1')?.textContent).toBe('Models')
  })
})
