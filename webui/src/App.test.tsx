import { act } from 'react'
import { MemoryRouter } from 'react-router-dom'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { loadStoredSession, saveSession } from './features/auth/session'
import { byText, click, render, type Rendered } from './test/render'

const ipc = vi.hoisted(() => ({
  getAppVersion: vi.fn(async () => '1.0.0'),
  setAppLocale: vi.fn(async () => undefined),
  getWorkspaceDirectory: vi.fn<() => Promise<string | null>>(async () => '/work'),
  checkAppRelease: vi.fn(async () => ({ hasUpdate: false }) as unknown),
  getRuntimeSetupState: vi.fn(async () => ({ needsPrompt: false }) as unknown),
  openExternalUrl: vi.fn(async () => undefined),
  retryRuntimeStart: vi.fn(async () => ({})),
  setRuntimeSetupSkipped: vi.fn(async () => ({})),
  listProducts: vi.fn(async () => ({ products: [], productPackages: [], categories: [], productCategoryRefs: [], pointsRules: [] })),
  websitePageUrl: vi.fn((path: string) => path),
  syncProductsFromCloud: vi.fn(async () => ({ products: [], productPackages: [], categories: [], productCategoryRefs: [], pointsRules: [] })),
  taskSummaryCounts: vi.fn(async () => ({})),
  listTasksRecent: vi.fn(async () => []),
  getRuntimeStatus: vi.fn(async () => ({ state: 'ready' })),
  syncCloudTasks: vi.fn(async () => undefined),
  countWorkflowAutomationQueuedRunningTasks: vi.fn(async () => 0),
  validateTaskFiles: vi.fn(async () => []),
  getTask: vi.fn(async () => null),
}))
const cloudAuth = vi.hoisted(() => ({
  createLoginSession: vi.fn(async () => ({ sessionId: 's1', loginUrl: 'http://cloud/login?client_session=s1' })),
  getLoginSession: vi.fn(async () => ({
    status: 'CONFIRMED',
    session: { userId: 'u1', account: 'demo', nickname: 'Demo', accessToken: 'vlmat.a.b', refreshToken: 'r' },
  })),
  fetchProfile: vi.fn(async () => ({ userId: 'u1', nickname: 'Demo', pointsBalance: 678 })),
}))
vi.mock('./shared/ipc', () => ({ ipc, insideDesktopShell: () => false }))
vi.mock('./features/auth/cloudAuth', () => ({ cloudAuth }))

const { default: RawApp } = await import('./App')
// Loaded ahead so that the lazily loaded page resolves within one act.
await import('./features/home/HomePage')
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

beforeEach(() => {
  vi.useFakeTimers()
  vi.clearAllMocks()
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
    expect(ipc.setAppLocale).toHaveBeenCalledTimes(1)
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
    expect(ipc.openExternalUrl).toHaveBeenCalledWith('http://cloud/login?client_session=s1')
    expect(ipc.getWorkspaceDirectory).toHaveBeenCalledTimes(1)
    expect(ipc.checkAppRelease).toHaveBeenCalledTimes(1)
    expect(ipc.getRuntimeSetupState).toHaveBeenCalledTimes(1)
    expect(view.container.querySelector('.desktop-shell')).not.toBeNull()
    expect(text()).toContain('678')
  })

  it.each([['   '], [null]])('a workspace reply of %j shows the folder setup', async (reply) => {
    ipc.getWorkspaceDirectory.mockResolvedValueOnce(reply)
    await signIn()
    expect(text()).toContain('Set workspace directory')
    expect(ipc.getRuntimeSetupState).not.toHaveBeenCalled()
  })

  it('shows the engine setup when asked and the pages after skipping, without retrying the runtime', async () => {
    ipc.getRuntimeSetupState.mockResolvedValueOnce({ needsPrompt: true, platform: 'macos-x86_64', downloadUrl: '' })
    await signIn()
    expect(text()).toContain('Install local AI engine')
    await click(byText(view.container, 'button', 'Skip — cloud features only'))
    expect(ipc.setRuntimeSetupSkipped).toHaveBeenCalledWith(true)
    expect(ipc.retryRuntimeStart).not.toHaveBeenCalled()
    expect(view.container.querySelector('.desktop-shell')).not.toBeNull()
    expect(ipc.getRuntimeSetupState).toHaveBeenCalledTimes(1)
  })

  it('runs the three checks again after signing out and in', async () => {
    await signIn()
    await signOutAndIn()
    expect(ipc.getWorkspaceDirectory).toHaveBeenCalledTimes(2)
    expect(ipc.checkAppRelease).toHaveBeenCalledTimes(2)
    expect(ipc.getRuntimeSetupState).toHaveBeenCalledTimes(2)
  })

  const offered = { version: '2.0.0', publishedAt: 0, releaseNotesHtml: '', forceUpdate: false, downloadUrl: 'https://d.test' }
  const updateDialog = () => [...document.querySelectorAll('[role="dialog"]')].find((d) => d.textContent?.includes('Version 2.0.0'))

  it.each([
    [{ hasUpdate: true }],
    [{ hasUpdate: false, release: offered }],
  ])('offers nothing for the reply %j', async (reply) => {
    ipc.checkAppRelease.mockResolvedValueOnce(reply)
    await signIn()
    expect(ipc.checkAppRelease).toHaveBeenCalledTimes(1)
    expect(updateDialog()).toBeUndefined()
  })

  it('offers a release once per sign-in and forgets it when closed', async () => {
    ipc.checkAppRelease.mockResolvedValue({ hasUpdate: true, release: offered })
    await signIn()
    expect(updateDialog()?.textContent).toContain('Update available')
    await click(byText(updateDialog()!, 'button', 'Not now'))
    expect(updateDialog()).toBeUndefined()
    await advance(60000)
    expect(ipc.checkAppRelease).toHaveBeenCalledTimes(1)
    expect(updateDialog()).toBeUndefined()

    await signOutAndIn()
    expect(ipc.checkAppRelease).toHaveBeenCalledTimes(2)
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

  it('renders the home shell on every route but the product workspace', async () => {
    saveSession({ authPhase: 'authenticated', userId: 'u1', account: 'demo', accessToken: 'vlmat.a.b', refreshToken: 'r' })
    view = await render(
      <MemoryRouter initialEntries={['/products/p1/workspace']}>
        <RawApp />
      </MemoryRouter>,
    )
    await advance(650)
    expect(view.container.querySelector('.desktop-shell')).toBeNull()
    await view.unmount()
    view = await render(
      <MemoryRouter initialEntries={['/anything/else']}>
        <RawApp />
      </MemoryRouter>,
    )
    await advance(650)
    expect(view.container.querySelector('.desktop-shell')).not.toBeNull()
  })

  it('shows the failure text of a login that cannot start', async () => {
    cloudAuth.createLoginSession.mockRejectedValueOnce(new Error('Cannot reach cloud'))
    await signIn()
    expect(view.container.querySelector('[role="alert"]')?.textContent).toBe('Cannot reach cloud')
    expect((byText(view.container, 'button', 'Sign in') as HTMLButtonElement).disabled).toBe(false)
  })
})
