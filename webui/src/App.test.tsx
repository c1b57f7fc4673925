import { act } from 'react'
import { MemoryRouter, useLocation } from 'react-router-dom'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { loadStoredSession, saveSession } from './features/auth/session'
import { backend, inTurn, type FakeHandler } from './test/fakeIpc'
import { quietHome } from './test/homeBackend'
import { byText, click, render, type Rendered } from './test/render'

const cloudAuth = vi.hoisted(() => ({
  createLoginSession: vi.fn(async () => ({ sessionId: 's1', loginUrl: 'http://cloud/login?client_session=s1' })),
  getLoginSession: vi.fn(async () => ({
    status: 'CONFIRMED',
    session: { userId: 'u1', account: 'demo', nickname: 'Demo', accessToken: 'vlmat.a.b', refreshToken: 'r' },
  })),
  fetchProfile: vi.fn(async () => ({ userId: 'u1', nickname: 'Demo', pointsBalance: 678 })),
}))
vi.mock('./shared/ipc', async () => (await import('./test/fakeIpc')).fakeIpcModule())
vi.mock('./features/auth/cloudAuth', () => ({ cloudAuth }))

const { default: RawApp } = await import('./App')
const { AppRoot } = await import('./AppRoot')
// Loaded ahead so that the lazily loaded screens resolve within one act.
await Promise.all([
  import('./features/home/HomePage'),
  import('./features/startup/WorkspaceSetupScreen'),
  import('./features/runtimeSetup/RuntimeSetupScreen'),
  import('./features/update/AppUpdateDialog'),
])
const App = () => (
  <MemoryRouter>
    <RawApp />
  </MemoryRouter>
)

let view: Rendered
const advance = (ms: number) => act(async () => void (await vi.advanceTimersByTimeAsync(ms)))
const text = () => view.container.ownerDocument.body.textContent ?? ''

async function signIn() {
  view = await render(<App />)
  await advance(650)
  await click(byText(view.container, 'button', 'Sign in'))
  await advance(0)
}

async function signOutAndIn() {
  await act(async () => view.container.querySelector<HTMLElement>('.avatar-trigger')?.focus())
  await click(byText(view.container, 'button', 'Sign out'))
  await click(byText(document.querySelector('[role="dialog"]')!, 'button', 'Sign out'))
  expect(byText(view.container, 'button', 'Sign in')).toBeDefined()
  await click(byText(view.container, 'button', 'Sign in'))
  await advance(0)
}

// The shell's secure store of the session record, in memory.
let storedSession: unknown = null
const handlers: Record<string, FakeHandler> = {
  'shell/session_load': () => storedSession,
  'shell/session_save': (_, args) => {
    storedSession = args?.record
    return null
  },
  'shell/session_clear': () => {
    storedSession = null
    return null
  },
  set_app_locale: () => null,
  get_workspace_directory: () => '/work',
  check_app_release: () => ({ hasUpdate: false }),
  get_runtime_setup_state: () => ({ needsPrompt: false }),
  open_external_url: () => null,
  retry_runtime_start: () => ({}),
  set_runtime_setup_skipped: () => ({}),
  validate_task_files: () => [],
  get_task: () => null,
}

beforeEach(() => {
  vi.useFakeTimers()
  vi.clearAllMocks()
  backend.reset()
  backend.defaults = quietHome
  backend.handlers = { ...handlers }
  storedSession = null
})
afterEach(async () => {
  await view.unmount()
  saveSession(null)
  vi.useRealTimers()
})

describe('App start-up', () => {
  it('reports the UI language to the backend once at start', async () => {
    view = await render(<App />)
    await view.rerender(<App />)
    expect(backend.countOf('set_app_locale')).toBe(1)
  })

  it('holds the splash for 650 ms, then shows the login screen without a stored session', async () => {
    view = await render(<App />)
    await advance(649)
    expect(text()).toContain('Preparing workspace…')
    await advance(1)
    expect(view.container.querySelector('h1')?.textContent).toBe('ZELQUOR')
    expect(byText(view.container, 'button', 'Sign in')).toBeDefined()
  })

  it('signs in through the browser, checks the folder, release and engine, and opens the pages', async () => {
    await signIn()
    expect(backend.payloadsOf('open_external_url')).toEqual([{ url: 'http://cloud/login?client_session=s1' }])
    expect(backend.countOf('get_workspace_directory')).toBe(1)
    expect(backend.countOf('check_app_release')).toBe(1)
    expect(backend.countOf('get_runtime_setup_state')).toBe(1)
    expect(view.container.querySelector('.desktop-shell')).not.toBeNull()
    expect(text()).toContain('678')
  })

  it.each([['   '], [null]])('a workspace reply of %j shows the folder setup', async (reply) => {
    backend.handlers.get_workspace_directory = inTurn(() => reply, handlers.get_workspace_directory)
    await signIn()
    expect(text()).toContain('Set workspace directory')
    expect(backend.countOf('get_runtime_setup_state')).toBe(0)
  })

  it('shows the engine setup when asked and the pages after skipping, without retrying the runtime', async () => {
    backend.handlers.get_runtime_setup_state = inTurn(
      () => ({ needsPrompt: true, platform: 'macos-x86_64', downloadUrl: '' }),
      handlers.get_runtime_setup_state,
    )
    await signIn()
    expect(text()).toContain('Install local AI engine')
    await click(byText(view.container, 'button', 'Skip — cloud features only'))
    expect(backend.argsOf('set_runtime_setup_skipped')).toEqual([{ skipped: true }])
    expect(backend.countOf('retry_runtime_start')).toBe(0)
    expect(view.container.querySelector('.desktop-shell')).not.toBeNull()
    expect(backend.countOf('get_runtime_setup_state')).toBe(1)
  })

  it('runs the three checks again after signing out and in', async () => {
    await signIn()
    await signOutAndIn()
    expect(backend.countOf('get_workspace_directory')).toBe(2)
    expect(backend.countOf('check_app_release')).toBe(2)
    expect(backend.countOf('get_runtime_setup_state')).toBe(2)
  })

  const offered = { version: '2.0.0', publishedAt: 0, releaseNotesHtml: '', forceUpdate: false, downloadUrl: 'https://d.test' }
  const updateDialog = () => [...document.querySelectorAll('[role="dialog"]')].find((d) => d.textContent?.includes('Version 2.0.0'))

  it.each([
    [{ hasUpdate: true }],
    [{ hasUpdate: false, release: offered }],
  ])('offers nothing for the reply %j', async (reply) => {
    backend.handlers.check_app_release = () => reply
    await signIn()
    expect(backend.countOf('check_app_release')).toBe(1)
    expect(updateDialog()).toBeUndefined()
  })

  it('offers a release once per sign-in and forgets it when closed', async () => {
    backend.handlers.check_app_release = () => ({ hasUpdate: true, release: offered })
    await signIn()
    expect(updateDialog()?.textContent).toContain('Update available')
    await click(byText(updateDialog()!, 'button', 'Not now'))
    expect(updateDialog()).toBeUndefined()
    await advance(60000)
    expect(backend.countOf('check_app_release')).toBe(1)
    expect(updateDialog()).toBeUndefined()

    await signOutAndIn()
    expect(backend.countOf('check_app_release')).toBe(2)
    expect(updateDialog()).toBeDefined()
  })

  it('restores a stored session after the profile answers', async () => {
    saveSession({ authPhase: 'authenticated', userId: 'u1', account: 'demo', accessToken: 'vlmat.a.b', refreshToken: 'r' })
    view = await render(<App />)
    await advance(650)
    expect(cloudAuth.fetchProfile).toHaveBeenCalledWith('vlmat.a.b')
    expect(view.container.querySelector('.desktop-shell')).not.toBeNull()
  })

  it('cuts a stuck restore off after 28 s, drops the stored session and shows the login screen', async () => {
    saveSession({ authPhase: 'authenticated', userId: 'u1', account: 'demo', accessToken: 'vlmat.a.b', refreshToken: 'r' })
    cloudAuth.fetchProfile.mockReturnValueOnce(new Promise(() => undefined))
    view = await render(<App />)
    await advance(27999)
    expect(byText(view.container, 'button', 'Sign in')).toBeUndefined()
    await advance(1)
    expect(byText(view.container, 'button', 'Sign in')).toBeDefined()
    expect(await loadStoredSession()).toBeNull()
  })

  it.each([['/products/p1/elsewhere'], ['/anything/else']])(
    'shows not found inside the frame at %s, with a link home that leaves the address',
    async (address) => {
      saveSession({ authPhase: 'authenticated', userId: 'u1', account: 'demo', accessToken: 'vlmat.a.b', refreshToken: 'r' })
      let shown = ''
      const Address = () => {
        shown = useLocation().pathname
        return null
      }
      view = await render(
        <MemoryRouter initialEntries={[address]}>
          <RawApp />
          <Address />
        </MemoryRouter>,
      )
      await advance(650)
      const main = view.container.querySelector('main')!
      expect(view.container.querySelector('.desktop-shell nav')).not.toBeNull()
      expect(main.querySelector('h1')?.textContent).toBe('Page not found')
      expect(text()).not.toContain('Upload a product image')
      const home = byText(main, 'a', 'Back to home')
      expect(home?.getAttribute('href')).toBe('/')
      await click(home)
      expect(shown).toBe('/')
      expect(main.textContent).toContain('Upload a product image')
      expect(main.textContent).not.toContain('Page not found')
    },
  )

  it('opens a product workspace at its address: an unknown product shows not found and leads to the product library', async () => {
    saveSession({ authPhase: 'authenticated', userId: 'u1', account: 'demo', accessToken: 'vlmat.a.b', refreshToken: 'r' })
    backend.handlers.get_library_product = () => null
    let shown: { pathname: string; state: unknown } = { pathname: '', state: null }
    const Address = () => {
      const location = useLocation()
      shown = { pathname: location.pathname, state: location.state }
      return null
    }
    view = await render(
      <MemoryRouter initialEntries={['/products/p1/workspace']}>
        <RawApp />
        <Address />
      </MemoryRouter>,
    )
    await advance(650)
    // The workspace is its own chunk, loaded on first use.
    await act(() => vi.dynamicImportSettled())
    await advance(50)
    expect(text()).toContain('Product not found.')
    expect(backend.payloadsOf('get_library_product')).toEqual([{ id: 'p1' }])
    await click(byText(view.container, 'button', 'Back to home'))
    expect(shown).toEqual({ pathname: '/', state: { activeView: 'product_library' } })
  })

  it('routes the address the page was opened at: a typed unknown one shows not found', async () => {
    saveSession({ authPhase: 'authenticated', userId: 'u1', account: 'demo', accessToken: 'vlmat.a.b', refreshToken: 'r' })
    window.history.replaceState(null, '', '/no/such/page')
    try {
      view = await render(<AppRoot />)
      await advance(650)
      expect(view.container.querySelector('main h1')?.textContent).toBe('Page not found')
      await click(byText(view.container, 'a', 'Back to home'))
      expect(window.location.pathname).toBe('/')
      expect(view.container.querySelector('main')?.textContent).toContain('Upload a product image')
    } finally {
      window.history.replaceState(null, '', '/')
    }
  })

  it('shows the failure text of a login that cannot start', async () => {
    cloudAuth.createLoginSession.mockRejectedValueOnce(new Error('Cannot reach cloud'))
    await signIn()
    expect(view.container.querySelector('[role="alert"]')?.textContent).toBe('Cannot reach cloud')
    expect((byText(view.container, 'button', 'Sign in') as HTMLButtonElement).disabled).toBe(false)
  })
})
