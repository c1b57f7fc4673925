import { act } from 'react'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { backend, inTurn } from '../../test/fakeIpc'
import { byText, click, render, type Rendered } from '../../test/render'
import type { RuntimeSetupState } from './runtimeSetup'

vi.mock('../../shared/ipc', async () => (await import('../../test/fakeIpc')).fakeIpcModule())

const { RuntimeSetupScreen } = await import('./RuntimeSetupScreen')

const base: RuntimeSetupState = {
  needsPrompt: true,
  platform: 'macos-x86_64',
  downloadUrl: 'https://cdn.test/runtime.7z',
  downloadInProgress: false,
  ffmpegReady: true,
}

let view: Rendered
let onComplete: ReturnType<typeof vi.fn<() => void>>
const advance = (ms: number) => act(async () => void (await vi.advanceTimersByTimeAsync(ms)))
const button = (label: string) => byText(view.container, 'button', label) as HTMLButtonElement | undefined
const buttons = () => [...view.container.querySelectorAll('button')] as HTMLButtonElement[]
const alertText = () => view.container.querySelector('[role="alert"]')?.textContent ?? ''
const statusText = () => view.container.querySelector('[role="status"]')?.textContent ?? null

async function open(state: Partial<RuntimeSetupState> = {}) {
  onComplete = vi.fn<() => void>()
  view = await render(<RuntimeSetupScreen initialState={{ ...base, ...state }} onComplete={onComplete} />)
}

beforeEach(() => {
  vi.useFakeTimers()
  backend.reset()
  backend.handlers = { get_runtime_setup_state: () => ({ ...base }), retry_runtime_start: () => ({}) }
})
afterEach(async () => {
  await view.unmount()
  vi.useRealTimers()
})

describe('RuntimeSetupScreen', () => {
  it('follows a download begun earlier without pressing anything', async () => {
    backend.handlers.get_runtime_bundle_download_progress = () => ({ phase: 'downloading', message: 'downloading', percent: 42.6 })
    await open({ downloadInProgress: true })
    expect(buttons().every((b) => b.disabled)).toBe(true)
    await advance(800)
    expect(statusText()).toBe('Downloading local engine package… 43%')
    expect(view.container.querySelector<HTMLElement>('.progress-bar')?.style.width).toBe('42.6%')
  })

  it('hides the status box for a progress without a message', async () => {
    backend.handlers.get_runtime_bundle_download_progress = () => ({ phase: 'downloading', percent: 10 })
    await open({ downloadInProgress: true })
    await advance(800)
    expect(statusText()).toBeNull()
  })

  it('clears the progress message when a progress read fails, so the buttons come back', async () => {
    backend.handlers.start_runtime_bundle_download = () => ({})
    backend.handlers.get_runtime_setup_state = () => ({ ...base, downloadInProgress: true })
    backend.handlers.get_runtime_bundle_download_progress = () => new Error('disk gone')
    await open()
    await click(button('Download and install local engine'))
    backend.handlers.get_runtime_setup_state = () => ({ ...base })
    await advance(800)
    expect(alertText()).toContain('disk gone')
    expect(statusText()).toBeNull()
    expect(button('Skip — cloud features only')?.disabled).toBe(false)
  })

  it('shows a failed download translated and enables the buttons again', async () => {
    backend.handlers.get_runtime_bundle_download_progress = () => ({ phase: 'failed', error: 'runtime_bundle_download_http: 404' })
    await open({ downloadInProgress: true })
    await advance(800)
    expect(alertText()).toContain('Failed to download local engine package: HTTP 404')
    await advance(800 * 3)
    expect(backend.countOf('get_runtime_bundle_download_progress')).toBe(1)
    expect(buttons().every((b) => !b.disabled)).toBe(true)
  })

  it('finishes at once, and only once, when the download completes before the first poll', async () => {
    backend.handlers.start_runtime_bundle_download = () => ({})
    backend.handlers.get_runtime_bundle_download_progress = () => ({ phase: 'completed' })
    await open()
    await click(button('Download and install local engine'))
    await advance(0)
    expect(backend.countOf('retry_runtime_start')).toBe(1)
    expect(onComplete).toHaveBeenCalledTimes(1)
    await advance(800 * 3)
    expect(backend.countOf('retry_runtime_start')).toBe(1)
    expect(onComplete).toHaveBeenCalledTimes(1)
  })

  it('keeps the screen with the error when skipping fails', async () => {
    backend.handlers.set_runtime_setup_skipped = () => new Error('database is locked')
    await open()
    await click(button('Skip — cloud features only'))
    expect(alertText()).toContain('database is locked')
    expect(onComplete).not.toHaveBeenCalled()
  })

  it.each([
    ['linux-x86_64', 'On Linux, open ~/.local/share/com.velmora.ai/.local/data/logs/ and review app.log', 'Library/Application Support'],
    ['macos-x86_64', 'On macOS, open ~/Library/Application Support/com.velmora.ai/.local/data/logs/ and review app.log', '.local/share'],
    ['windows-x86_64', 'Check logs under the app install directory or contact support.', 'data/logs'],
  ])('points to the logs of %s under an error', async (platform, hint, otherPlatformPath) => {
    backend.handlers.set_runtime_setup_skipped = () => new Error('database is locked')
    await open({ platform })
    await click(button('Skip — cloud features only'))
    expect(alertText()).toContain(hint)
    expect(alertText()).not.toContain(otherPlatformPath)
  })

  it('disables download and says so without a package address', async () => {
    await open({ downloadUrl: '' })
    expect(view.container.textContent).toContain('Platform: macos-x86_64 · Download URL not configured')
    expect(button('Download and install local engine')?.disabled).toBe(true)
  })

  it.each(['macos-x86_64', 'linux-x86_64'])('never touches the video decoder on %s', async (platform) => {
    await open({ platform, ffmpegReady: false })
    await advance(2000)
    expect(backend.commands()).toEqual([])
  })

  it('installs the video decoder first on Windows, polling every 400 ms', async () => {
    backend.handlers.start_ffmpeg_windows_bundle_install = () => ({})
    backend.handlers.get_ffmpeg_windows_setup_progress = inTurn(
      () => ({ phase: 'downloading' }),
      () => ({ phase: 'completed' }),
    )
    backend.handlers.get_runtime_setup_state = () => ({ ...base, platform: 'windows-x86_64', ffmpegReady: true })
    await open({ platform: 'windows-x86_64', ffmpegReady: false })
    await advance(400)
    expect(statusText()).toBe('Installing video decoder…')
    expect(buttons().every((b) => b.disabled)).toBe(true)
    await advance(400)
    expect(buttons().every((b) => !b.disabled)).toBe(true)
  })
})
