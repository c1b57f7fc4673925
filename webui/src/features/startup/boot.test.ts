import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { runBoot } from './boot'

beforeEach(() => vi.useFakeTimers({ now: 0 }))
afterEach(() => vi.useRealTimers())

function boot(restoreAfterMs: number) {
  const onSettled = vi.fn()
  const onWatchdog = vi.fn()
  const restore = () => new Promise<string>((resolve) => setTimeout(() => resolve('session'), restoreAfterMs))
  const stop = runBoot({ restore, now: () => Date.now(), onSettled, onWatchdog })
  return { onSettled, onWatchdog, stop }
}

describe('runBoot', () => {
  it.each([
    [100, 650],
    [2000, 2000],
  ])('a restore that yields after %i ms leaves the splash at %i ms', async (restoreMs, leaveMs) => {
    const { onSettled } = boot(restoreMs)
    await vi.advanceTimersByTimeAsync(leaveMs - 1)
    expect(onSettled).not.toHaveBeenCalled()
    await vi.advanceTimersByTimeAsync(1)
    expect(onSettled).toHaveBeenCalledWith('session')
  })

  it('gives up after 28 s and ignores a later restore', async () => {
    const { onSettled, onWatchdog } = boot(40000)
    await vi.advanceTimersByTimeAsync(28000)
    expect(onWatchdog).toHaveBeenCalledTimes(1)
    await vi.advanceTimersByTimeAsync(20000)
    expect(onSettled).not.toHaveBeenCalled()
  })

  it('sets nothing once stopped', async () => {
    const { onSettled, onWatchdog, stop } = boot(100)
    stop()
    await vi.advanceTimersByTimeAsync(30000)
    expect(onSettled).not.toHaveBeenCalled()
    expect(onWatchdog).not.toHaveBeenCalled()
  })
})
