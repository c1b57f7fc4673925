import { act } from 'react'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import '../../shared/i18n/instance'
import { backend, inTurn } from '../../test/fakeIpc'
import { byText, click, render, type Rendered } from '../../test/render'
import type { RuntimeStatus } from '../dashboard/dashboardData'

vi.mock('../../shared/ipc', async () => (await import('../../test/fakeIpc')).fakeIpcModule())

const { RuntimeStatusPanel } = await import('./RuntimeStatusPanel')

const setup = { needsPrompt: false, platform: 'macos-x86_64', downloadUrl: 'https://cdn.test/rt.7z', downloadInProgress: false, ffmpegReady: true }
let view: Rendered
let onRetry: ReturnType<typeof vi.fn<() => void>>
let onStatus: ReturnType<typeof vi.fn<(status: RuntimeStatus) => void>>
const advance = (ms: number) => act(async () => void (await vi.advanceTimersByTimeAsync(ms)))
const runtimeButton = () => view.container.querySelector<HTMLButtonElement>('[data-testid="runtime-button"]')!
const installButton = () =>
  (byText(view.container, 'button', 'Download and install') ?? byText(view.container, 'button', 'Working…')) as HTMLButtonElement
const alertText = () => view.container.querySelector('[role="alert"]')?.textContent ?? null
const statusText = () => view.container.querySelector('[role="status"]')?.textContent ?? null

async function show(status: RuntimeStatus | null, retrying = false) {
  onRetry = vi.fn<() => void>()
  onStatus = vi.fn<(status: RuntimeStatus) => void>()
  view = await render(
    <RuntimeStatusPanel
      isRetryingRuntime={retrying}
      runtimeStatus={status}
      onRetryRuntime={onRetry}
      onRuntimeStatusChange={onStatus}
    />,
  )
  await advance(0)
}

async function openMenu() {
  await act(async () => void view.container.querySelector('.runtime-menu')!.dispatchEvent(new MouseEvent('mouseover', { bubbles: true })))
}

beforeEach(() => {
  vi.useFakeTimers()
  backend.reset()
  backend.handlers = { get_runtime_setup_state: () => ({ ...setup }), retry_runtime_start: () => ({ state: 'preparing' }) }
})
afterEach(async () => {
  await view.unmount()
  vi.useRealTimers()
})

describe('RuntimeStatusPanel', () => {
  it.each([
    ['preparing', 'loader', 'Local engine starting', true],
    ['ready', 'signal', '', false],
    ['failed', 'warning', 'Local engine failed, click to retry', false],
  ])('a %s engine shows the %s icon, reads "%s", disabled %s', async (state, icon, label, disabled) => {
    await show({ state })
    expect(runtimeButton().querySelector('svg')?.getAttribute('data-icon')).toBe(icon)
    expect(runtimeButton().textContent).toBe(label)
    expect(runtimeButton().disabled).toBe(disabled)
    expect(runtimeButton().className).toContain(`runtime-button--${state}`)
  })

  it('retries on click, but not while a retry runs', async () => {
    await show({ state: 'failed' })
    await click(runtimeButton())
    expect(onRetry).toHaveBeenCalledTimes(1)
    await view.unmount()
    await show({ state: 'failed' }, true)
    expect(runtimeButton().disabled).toBe(true)
  })

  it('shows no label while no status is known', async () => {
    await show(null)
    expect(runtimeButton().textContent).toBe('')
    expect(backend.calls).toEqual([])
  })

  it('offers no install without a download address', async () => {
    backend.handlers.get_runtime_setup_state = () => ({ ...setup, downloadUrl: '' })
    await show({ state: 'skipped' })
    expect(runtimeButton().textContent).toBe('Install local engine')
    await openMenu()
    expect(installButton().disabled).toBe(true)
    expect(alertText()).toBeNull()
  })

  it('follows a download already running without a click, with one loop only', async () => {
    backend.handlers.get_runtime_setup_state = () => ({ ...setup, downloadInProgress: true })
    backend.handlers.get_runtime_bundle_download_progress = () => ({ phase: 'downloading', message: 'downloading', percent: 40 })
    await show({ state: 'skipped' })
    await openMenu()
    expect(installButton().disabled).toBe(true)
    await advance(2400)
    expect(backend.countOf('get_runtime_bundle_download_progress')).toBe(3)
    expect(statusText()).toBe('Downloading local engine package… 40%')
    expect(view.container.querySelector<HTMLElement>('.progress-bar')?.style.width).toBe('40%')

    backend.handlers.get_runtime_bundle_download_progress = () => ({ phase: 'completed', message: 'completed', percent: 100 })
    backend.handlers.get_runtime_setup_state = () => ({ ...setup, installed: true })
    await advance(800)
    expect(backend.countOf('retry_runtime_start')).toBe(1)
    expect(onStatus).toHaveBeenCalledWith({ state: 'preparing' })
    await advance(4000)
    expect(backend.countOf('get_runtime_bundle_download_progress')).toBe(4)
    expect(installButton().disabled).toBe(false)
  })

  it('installs on click and reports a failed download with the button back', async () => {
    backend.handlers.start_runtime_bundle_download = () => null
    backend.handlers.get_runtime_setup_state = inTurn(
      () => ({ ...setup }),
      () => ({ ...setup, downloadInProgress: true }),
      () => ({ ...setup }),
    )
    backend.handlers.get_runtime_bundle_download_progress = () => ({ phase: 'failed', error: 'runtime_bundle_download_http:503' })
    await show({ state: 'skipped' })
    await openMenu()
    await click(installButton())
    expect(backend.countOf('start_runtime_bundle_download')).toBe(1)
    await advance(800)
    expect(alertText()).toBe('Failed to download local engine package: HTTP 503')
    expect(statusText()).toBeNull()
    expect(installButton().disabled).toBe(false)
  })

  it('shows a refused start and lets the user press again', async () => {
    backend.handlers.start_runtime_bundle_download = () => new Error('runtime_bundle_already_in_progress')
    await show({ state: 'skipped' })
    await openMenu()
    await click(installButton())
    expect(alertText()).toBe('Local engine package is already downloading or installing. Please wait.')
    expect(installButton().disabled).toBe(false)
  })

  it('after a failed progress read stops the loop and frees the button', async () => {
    backend.handlers.get_runtime_setup_state = inTurn(() => ({ ...setup, downloadInProgress: true }), () => ({ ...setup }))
    backend.handlers.get_runtime_bundle_download_progress = () => new Error('')
    await show({ state: 'skipped' })
    await openMenu()
    await advance(800)
    expect(alertText()).toBe('Failed to install the local engine')
    await advance(4000)
    expect(backend.countOf('get_runtime_bundle_download_progress')).toBe(1)
    expect(installButton().disabled).toBe(false)
  })

  it('falls back to the runtime status when the restart call fails', async () => {
    backend.handlers.start_runtime_bundle_download = () => null
    backend.handlers.get_runtime_bundle_download_progress = () => ({ phase: 'completed' })
    backend.handlers.retry_runtime_start = () => new Error('busy')
    backend.handlers.get_runtime_status = () => ({ state: 'ready' })
    await show({ state: 'skipped' })
    await openMenu()
    await click(installButton())
    await advance(0)
    expect(onStatus).toHaveBeenCalledWith({ state: 'ready' })
  })
})
