export const minSplashMs = 650
export const bootWatchdogMs = 28000

export interface BootHandlers<T> {
  restore: () => Promise<T | null>
  now: () => number
  onSettled: (session: T | null) => void
  onWatchdog: () => void
}

// Restores the session behind a splash of at least 650 ms; a restore still
// running after 28 s is cut off. The returned cleanup drops every late result.
export function runBoot<T>(handlers: BootHandlers<T>): () => void {
  const startedAt = handlers.now()
  let finished = false
  let holdTimer: ReturnType<typeof setTimeout> | undefined
  const watchdog = setTimeout(() => {
    if (finished) return
    finished = true
    handlers.onWatchdog()
  }, bootWatchdogMs)

  void handlers
    .restore()
    .catch(() => null)
    .then((session) => {
      if (finished) return
      const settle = () => {
        if (finished) return
        finished = true
        clearTimeout(watchdog)
        handlers.onSettled(session)
      }
      const wait = minSplashMs - (handlers.now() - startedAt)
      if (wait > 0) holdTimer = setTimeout(settle, wait)
      else settle()
    })

  return () => {
    finished = true
    clearTimeout(watchdog)
    clearTimeout(holdTimer)
  }
}
