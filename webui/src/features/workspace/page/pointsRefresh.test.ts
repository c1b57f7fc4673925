import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createPointsRefresher } from './pointsRefresh'

const profile = (pointsBalance: number) => ({ pointsBalance }) as never

describe('createPointsRefresher', () => {
  beforeEach(() => vi.useFakeTimers())
  afterEach(() => vi.useRealTimers())

  it('asks for the profile at 0, 900 and 1800 ms and patches the balance each time', async () => {
    let balance = 100
    const fetchProfile = vi.fn(async () => profile(balance--))
    const onPatch = vi.fn()
    createPointsRefresher(fetchProfile, onPatch).refresh(' token ')
    await vi.advanceTimersByTimeAsync(0)
    expect(fetchProfile).toHaveBeenCalledTimes(1)
    expect(fetchProfile).toHaveBeenCalledWith('token')
    await vi.advanceTimersByTimeAsync(899)
    expect(fetchProfile).toHaveBeenCalledTimes(1)
    await vi.advanceTimersByTimeAsync(1)
    await vi.advanceTimersByTimeAsync(900)
    expect(fetchProfile).toHaveBeenCalledTimes(3)
    expect(onPatch.mock.calls.map(([patch]) => patch.pointsBalance)).toEqual([100, 99, 98])
    await vi.advanceTimersByTimeAsync(5000)
    expect(fetchProfile).toHaveBeenCalledTimes(3)
  })

  it('a newer refresh cancels the older timers and drops the older answers', async () => {
    let answer: (value: unknown) => void = () => undefined
    const fetchProfile = vi
      .fn()
      .mockImplementationOnce(() => new Promise((resolve) => (answer = resolve)))
      .mockImplementation(async () => profile(7))
    const onPatch = vi.fn()
    const refresher = createPointsRefresher(fetchProfile, onPatch)
    refresher.refresh('t')
    await vi.advanceTimersByTimeAsync(0)
    refresher.refresh('t')
    answer(profile(1))
    await vi.advanceTimersByTimeAsync(2000)
    expect(fetchProfile).toHaveBeenCalledTimes(4)
    expect(onPatch.mock.calls.map(([patch]) => patch.pointsBalance)).toEqual([7, 7, 7])
  })

  it('does nothing without a token, and cancel clears what is pending', async () => {
    const fetchProfile = vi.fn(async () => profile(1))
    const refresher = createPointsRefresher(fetchProfile, vi.fn())
    refresher.refresh('  ')
    await vi.advanceTimersByTimeAsync(2000)
    expect(fetchProfile).not.toHaveBeenCalled()
    refresher.refresh('t')
    await vi.advanceTimersByTimeAsync(0)
    refresher.cancel()
    await vi.advanceTimersByTimeAsync(2000)
    expect(fetchProfile).toHaveBeenCalledTimes(1)
  })

  it('a failed profile request is ignored', async () => {
    const onPatch = vi.fn()
    createPointsRefresher(() => Promise.reject(new Error('offline')), onPatch).refresh('t')
    await vi.advanceTimersByTimeAsync(2000)
    expect(onPatch).not.toHaveBeenCalled()
  })
})
