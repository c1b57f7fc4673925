import { useEffect, useRef } from 'react'

export interface PollHandlers<T> {
  read: () => Promise<T>
  // Returns false to end the loop.
  onReply: (value: T) => boolean
  onError: (error: unknown) => void
}

// One loop per enabled period: a tick is skipped while the previous read is in
// flight, and replies that arrive after the loop stopped are dropped.
export function usePoll<T>(enabled: boolean, intervalMs: number, handlers: PollHandlers<T>): void {
  const latest = useRef(handlers)
  latest.current = handlers

  useEffect(() => {
    if (!enabled) return
    let alive = true
    let inFlight = false
    const stop = () => {
      alive = false
      clearInterval(timer)
    }
    const timer = setInterval(() => {
      if (inFlight) return
      inFlight = true
      latest.current
        .read()
        .then((value) => {
          if (alive && !latest.current.onReply(value)) stop()
        })
        .catch((error: unknown) => {
          if (!alive) return
          stop()
          latest.current.onError(error)
        })
        .finally(() => {
          inFlight = false
        })
    }, intervalMs)
    return stop
  }, [enabled, intervalMs])
}
