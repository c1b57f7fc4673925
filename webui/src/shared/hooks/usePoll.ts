import { useEffect, useRef, useState } from 'react'

export interface PollHandlers<T> {
  read: () => Promise<T>
  // Returns false to end the loop.
  onReply?: (value: T) => boolean | void
  // Returns false to end the loop; without a handler a failed read is ignored.
  onError?: (error: unknown) => boolean | void
}

export interface PollSchedule {
  intervalMs: number
  // The first read goes out at once; false waits one interval.
  immediate?: boolean
  // Reads start even while an earlier one is still out.
  overlapping?: boolean
  // A tick is skipped while this holds.
  skipWhile?: () => boolean
}

export interface PollLoop {
  // Reads now unless the loop ended, the tick is skipped or a read is out.
  tick(): void
  stop(): void
}

// One poll loop outside React: a tick is skipped while the previous read is in
// flight, and replies that arrive after the loop stopped are dropped.
// `onEnd` runs when the loop ends itself through a handler.
export function startPoll<T>(schedule: PollSchedule, handlers: PollHandlers<T>, onEnd?: () => void): PollLoop {
  let alive = true
  let inFlight = false
  const stop = () => {
    alive = false
    clearInterval(timer)
  }
  const endIf = (outcome: boolean | void) => {
    if (outcome !== false || !alive) return
    stop()
    onEnd?.()
  }
  const tick = () => {
    if (!alive || (inFlight && !schedule.overlapping) || schedule.skipWhile?.()) return
    inFlight = true
    handlers
      .read()
      .then((value) => {
        if (alive) endIf(handlers.onReply?.(value))
      })
      .catch((error: unknown) => {
        if (alive) endIf(handlers.onError?.(error))
      })
      .finally(() => {
        inFlight = false
      })
  }
  const timer = setInterval(tick, schedule.intervalMs)
  if (schedule.immediate !== false) tick()
  return { tick, stop }
}

export interface PollOptions extends PollSchedule {
  // Events that ask for a tick at once, while the loop runs.
  wakeOn?: readonly (readonly [EventTarget, string])[]
  // A loop that ended itself starts again while `active` still holds.
  resumes?: boolean
}

// The loop runs while `active` is truthy and stops on unmount; another truthy
// value (a new token, another product) starts a fresh loop. The handlers and
// wake events of the latest render are used.
export function usePoll<T>(active: unknown, options: PollOptions, handlers: PollHandlers<T>): void {
  const latest = useRef({ options, handlers })
  latest.current = { options, handlers }
  const [resumed, setResumed] = useState(0)
  const { intervalMs } = options

  useEffect(() => {
    if (!active) return
    const { options: schedule } = latest.current
    const loop = startPoll(
      { ...schedule, skipWhile: () => latest.current.options.skipWhile?.() === true },
      {
        read: () => latest.current.handlers.read(),
        onReply: (value) => latest.current.handlers.onReply?.(value),
        onError: (error) => latest.current.handlers.onError?.(error),
      },
      () => {
        if (latest.current.options.resumes) setResumed((count) => count + 1)
      },
    )
    const wakeOn = schedule.wakeOn ?? []
    for (const [target, type] of wakeOn) target.addEventListener(type, loop.tick)
    return () => {
      loop.stop()
      for (const [target, type] of wakeOn) target.removeEventListener(type, loop.tick)
    }
  }, [active, intervalMs, resumed])
}
