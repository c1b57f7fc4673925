import { act } from 'react'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { byText, click, render, type Rendered } from '../../test/render'
import type { RuntimeSetupState } from './runtimeSetup'

const ipc = vi.hoisted(() => ({
  getRuntimeSetupState: vi.fn(),
  setRuntimeSetupSkipped: vi.fn(),
  startRuntimeBundleDownload: vi.fn(),
  getRuntimeBundleDownloadProgress: vi.fn(),
  retryRuntimeStart: vi.fn(),
  startFfmpegWindowsBundleInstall: vi.fn(),
  getFfmpegWindowsSetupProgress: vi.fn(),
}))
vi.mock('../../shared/ipc', () => ({ ipc }))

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
  vi.resetAllMocks()
  ipc.getRuntimeSetupState.mockResolvedValue({ ...base })
  ipc.retryRuntimeStart.mockResolvedValue({})
})
afterEach(async () => {
  await view.unmount()
  vi.useRealTimers()
})

describe('RuntimeSetupScreen', () => {
  it('follows a download begun earlier without pressing anything', async () => {
    ipc.getRuntimeBundleDownloadProgress.mockResolvedValue({ phase: 'downloading', message: 'downloading', percent: 42.6 })
    await open({ downloadInProgress: true })
    expect(buttons().every((b) => b.disabled)).toBe(true)
    await advance(800)
    expect(statusText()).toBe('Downloading local engine package… 43%')
    expect(view.container.querySelector<HTMLElement>('.progress-bar')?.style.width).toBe('42.6%')
  })

  it('hides the status box for a progress without a message', async () => {
    ipc.getRuntimeBundleDownloadProgress.mockResolvedValue({ phase: 'downloading', percent: 10 })
    await open({ downloadInProgress: true })
    await advance(800)
    expect(statusText()).toBeNull()
  })

  it('clears the progress message when a progress read fails, so the buttons come back', async () => {
    ipc.startRuntimeBundleDownload.mockResolvedValue({})
    ipc.getRuntimeSetupState.mockResolvedValue({ ...base, downloadInProgress: true })
    ipc.getRuntimeBundleDownloadProgress.mockRejectedValue('disk gone')
    await open()
    await click(button('Download and install local engine'))
    ipc.getRuntimeSetupState.mockResolvedValue({ ...base })
    await advance(800)
    expect(alertText()).toContain('disk gone')
    expect(statusText()).toBeNull()
    expect(button('Skip — cloud features only')?.disabled).toBe(false)
  })

  it('shows a failed download translated and enables the buttons again', async () => {
    ipc.getRuntimeBundleDownloadProgress.mockResolvedValue({ phase: 'failed', error: 'runtime_bundle_download_http: 404' })
    await open({ downloadInProgress: true })
    await advance(800)
    expect(alertText()).toContain('Failed to download local engine package: HTTP 404')
    await advance(800 * 3)
    expect(ipc.getRuntimeBundleDownloadProgress).toHaveBeenCalledTimes(1)
    expect(buttons().every((b) => !b.disabled)).toBe(true)
  })

  it('finishes at once, and only once, when the download completes before the first poll', async () => {
    ipc.startRuntimeBundleDownload.mockResolvedValue({})
    ipc.getRuntimeBundleDownloadProgress.mockResolvedValue({ phase: 'completed' })
    await open()
    await click(button('Download and install local engine'))
    await advance(0)
    expect(ipc.retryRuntimeStart).toHaveBeenCalledTimes(1)
    expect(onComplete).toHaveBeenCalledTimes(1)
    await advance(800 * 3)
    expect(ipc.retryRuntimeStart).toHaveBeenCalledTimes(1)
    expect(onComplete).toHaveBeenCalledTimes(1)
  })

  it('keeps the screen with the error when skipping fails', async () => {
    ipc.setRuntimeSetupSkipped.mockRejectedValue('database is locked')
    await open()
    await click(button('Skip — cloud features only'))
    expect(alertText()).toContain('database is locked')
    expect(onComplete).not.toHaveBeenCalled()
  })

  it('disables download and says so without a package address', async () => {
    await open({ downloadUrl: '' })
    expect(view.container.textContent).toContain('Platform: macos-x86_64 · Download URL not configured')
    expect(button('Download and install local engine')?.disabled).toBe(true)
  })

  it('never touches the video decoder on macOS', async () => {
    await open({ ffmpegReady: false })
    await advance(2000)
    expect(ipc.startFfmpegWindowsBundleInstall).not.toHaveBeenCalled()
    expect(ipc.getFfmpegWindowsSetupProgress).not.toHaveBeenCalled()
  })

  it('installs the video decoder first on Windows, polling every 400 ms', async () => {
    ipc.startFfmpegWindowsBundleInstall.mockResolvedValue({})
    ipc.getFfmpegWindowsSetupProgress
      .mockResolvedValueOnce({ phase: 'downloading' })
      .mockResolvedValueOnce({ phase: 'completed' })
    ipc.getRuntimeSetupState.mockResolvedValue({ ...base, platform: 'windows-x86_64', ffmpegReady: true })
    await open({ platform: 'windows-x86_64', ffmpegReady: false })
    await advance(400)
    expect(statusText()).toBe('Installing video decoder…')
    expect(buttons().every((b) => b.disabled)).toBe(true)
    await advance(400)
    expect(buttons().every((b) => !b.disabled)).toBe(true)
  })
})
