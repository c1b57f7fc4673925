import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { act } from 'react'
import { render, type Rendered } from '../../test/render'
import { startPoll, usePoll, type PollHandlers, type PollOptions } from './usePoll'

function Poller({ active, options, handlers }: { active: unknown; options: PollOptions; handlers: PollHandlers<number> }) {
  usePoll(active, options, handlers)
  return null
}

beforeEach(() => vi.useFakeTimers())
afterEach(() => vi.useRealTimers())

const tick = (ms: number) => act(async () => void (await vi.advanceTimersByTimeAsync(ms)))

// A read that answers only when told to.
function heldReads() {
  const answers: ((value: number) => void)[] = []
  const read = vi.fn(() => new Promise<number>((resolve) => answers.push(resolve)))
  return { read, answer: (value = 1) => answers.shift()?.(value) }
}

let view: Rendered | undefined
afterEach(async () => {
  await view?.unmount()
  view = undefined
})
const show = async (active: unknown, options: PollOptions, handlers: PollHandlers<number>) => {
  if (view) await view.rerender(<Poller active={active} options={options} handlers={handlers} />)
  else view = await render(<Poller active={active} options={options} handlers={handlers} />)
}

describe('usePoll', () => {
  it.each([
    ['reads at once by default', {}, [1, 2, 3]],
    ['waits one interval without the immediate read', { immediate: false }, [0, 1, 2]],
  ])('%s', async (_, extra, counts) => {
    const read = vi.fn(async () => 1)
    await show(true, { intervalMs: 800, ...extra }, { read })
    for (const count of counts) {
      expect(read).toHaveBeenCalledTimes(count)
      await tick(800)
    }
  })

  it.each([
    ['skips ticks while a read is in flight', false, 1],
    ['starts overlapping reads when asked to', true, 4],
  ])('%s', async (_, overlapping, reads) => {
    const { read, answer } = heldReads()
    await show(true, { intervalMs: 800, overlapping }, { read })
    await tick(800 * 3)
    expect(read).toHaveBeenCalledTimes(reads)
    answer()
    await tick(800)
    expect(read).toHaveBeenCalledTimes(reads + 1)
  })

  it.each([
    ['the reply says so', async () => 1, { onReply: () => false }],
    ['the error handler says so', () => Promise.reject(new Error('gone')), { onError: () => false }],
  ])('ends when %s', async (_, read, handlers) => {
    const spy = vi.fn(read)
    await show(true, { intervalMs: 800 }, { read: spy, ...handlers })
    await tick(800 * 4)
    expect(spy).toHaveBeenCalledTimes(1)
  })

  it('goes on after a failed read without an error handler, and reports it to one that keeps going', async () => {
    const onError = vi.fn()
    const read = vi.fn(async () => Promise.reject(new Error('gone')))
    await show(true, { intervalMs: 800 }, { read })
    await tick(800)
    expect(read).toHaveBeenCalledTimes(2)
    await show(true, { intervalMs: 800 }, { read, onError })
    await tick(800)
    expect(read).toHaveBeenCalledTimes(3)
    expect(onError).toHaveBeenCalledWith(new Error('gone'))
  })

  it('drops a reply that lands after unmount', async () => {
    const { read, answer } = heldReads()
    const onReply = vi.fn(() => true)
    await show(true, { intervalMs: 800 }, { read, onReply })
    await view!.unmount()
    view = undefined
    answer()
    await tick(800 * 2)
    expect(onReply).not.toHaveBeenCalled()
    expect(read).toHaveBeenCalledTimes(1)
  })

  it('starts a fresh loop for another active value and stops when inactive', async () => {
    const read = vi.fn(async () => 1)
    await show('token-1', { intervalMs: 800 }, { read })
    await tick(400)
    await show('token-2', { intervalMs: 800 }, { read })
    expect(read).toHaveBeenCalledTimes(2)
    await tick(400)
    expect(read).toHaveBeenCalledTimes(2)
    await tick(400)
    expect(read).toHaveBeenCalledTimes(3)
    await show(null, { intervalMs: 800 }, { read })
    await tick(800 * 3)
    expect(read).toHaveBeenCalledTimes(3)
  })

  it('skips ticks while told to and ticks on its wake events', async () => {
    let hidden = true
    const wake = new EventTarget()
    const read = vi.fn(async () => 1)
    await show(true, { intervalMs: 800, skipWhile: () => hidden, wakeOn: [[wake, 'wake']] }, { read })
    await tick(800 * 2)
    expect(read).not.toHaveBeenCalled()
    hidden = false
    act(() => void wake.dispatchEvent(new Event('wake')))
    expect(read).toHaveBeenCalledTimes(1)
    await view!.unmount()
    view = undefined
    act(() => void wake.dispatchEvent(new Event('wake')))
    expect(read).toHaveBeenCalledTimes(1)
  })

  it.each([
    [false, 1],
    [true, 3],
  ])('with resumes %s a loop that ended itself while still active reads %i times in 3 intervals', async (resumes, reads) => {
    const read = vi.fn(async () => 1)
    await show(true, { intervalMs: 800, immediate: false, resumes }, { read, onReply: () => false })
    for (let interval = 0; interval < 3; interval += 1) await tick(800)
    expect(read).toHaveBeenCalledTimes(reads)
  })
})

describe('startPoll', () => {
  it('reads at once, on tick and on schedule until stopped', async () => {
    const read = vi.fn(async () => 1)
    const onEnd = vi.fn()
    const loop = startPoll({ intervalMs: 800 }, { read }, onEnd)
    expect(read).toHaveBeenCalledTimes(1)
    await vi.advanceTimersByTimeAsync(0)
    loop.tick()
    expect(read).toHaveBeenCalledTimes(2)
    await vi.advanceTimersByTimeAsync(800)
    expect(read).toHaveBeenCalledTimes(3)
    loop.stop()
    loop.tick()
    await vi.advanceTimersByTimeAsync(800 * 3)
    expect(read).toHaveBeenCalledTimes(3)
    expect(onEnd).not.toHaveBeenCalled()
  })

  it('tells when a handler ended the loop', async () => {
    const onEnd = vi.fn()
    startPoll({ intervalMs: 800 }, { read: async () => 1, onReply: () => false }, onEnd)
    await vi.advanceTimersByTimeAsync(800 * 2)
    expect(onEnd).toHaveBeenCalledTimes(1)
  })
})
