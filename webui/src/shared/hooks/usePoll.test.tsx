import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { act } from 'react'
import { render } from '../../test/render'
import { usePoll, type PollHandlers } from './usePoll'

function Poller({ enabled, handlers }: { enabled: boolean; handlers: PollHandlers<number> }) {
  usePoll(enabled, 800, handlers)
  return null
}

beforeEach(() => vi.useFakeTimers())
afterEach(() => vi.useRealTimers())

const tick = (ms: number) => act(async () => void (await vi.advanceTimersByTimeAsync(ms)))

describe('usePoll', () => {
  it('skips ticks while a read is in flight', async () => {
    let release: (value: number) => void = () => undefined
    const read = vi.fn(() => new Promise<number>((resolve) => (release = resolve)))
    const view = await render(<Poller enabled handlers={{ read, onReply: () => true, onError: vi.fn() }} />)
    await tick(800 * 3)
    expect(read).toHaveBeenCalledTimes(1)
    release(1)
    await tick(800)
    expect(read).toHaveBeenCalledTimes(2)
    await view.unmount()
  })

  it('ends when the reply says so', async () => {
    const read = vi.fn(async () => 1)
    const view = await render(<Poller enabled handlers={{ read, onReply: () => false, onError: vi.fn() }} />)
    await tick(800 * 4)
    expect(read).toHaveBeenCalledTimes(1)
    await view.unmount()
  })

  it('drops a reply that lands after unmount', async () => {
    let release: (value: number) => void = () => undefined
    const onReply = vi.fn(() => true)
    const read = () => new Promise<number>((resolve) => (release = resolve))
    const view = await render(<Poller enabled handlers={{ read, onReply, onError: vi.fn() }} />)
    await tick(800)
    await view.unmount()
    release(1)
    await tick(0)
    expect(onReply).not.toHaveBeenCalled()
  })

  it('stops and reports a failed read', async () => {
    const onError = vi.fn()
    const read = vi.fn(async () => Promise.reject(new Error('gone')))
    const view = await render(<Poller enabled handlers={{ read, onReply: () => true, onError }} />)
    await tick(800 * 3)
    expect(read).toHaveBeenCalledTimes(1)
    expect(onError).toHaveBeenCalledWith(new Error('gone'))
    await view.unmount()
  })
})
