import { afterEach, describe, expect, it, vi } from 'vitest'
import { appendDiagnostic, diagnosticsStorageKey, readDiagnostics, startDiagnostics } from './diagnostics'

afterEach(() => {
  localStorage.clear()
  vi.useRealTimers()
})

describe('diagnostics', () => {
  it.each([
    ['missing', null],
    ['unreadable', '{not json'],
  ])('a %s record reads as a fresh one', (_label, raw) => {
    if (raw !== null) localStorage.setItem(diagnosticsStorageKey, raw)
    expect(readDiagnostics(5)).toEqual({ startedAt: 5, lastHeartbeatAt: 5, logs: [] })
  })

  it('keeps only the last 80 entries, dropping the boot entry after 100 errors', () => {
    const stop = startDiagnostics()
    for (let i = 0; i < 100; i += 1) window.dispatchEvent(new ErrorEvent('error', { message: `e${i}` }))
    stop()
    const logs = readDiagnostics().logs
    expect(logs).toHaveLength(80)
    expect(logs.some((entry) => entry.type === 'boot')).toBe(false)
    expect(logs.at(-1)).toMatchObject({ type: 'window.error', message: 'e99' })
  })

  it.each([
    [{ message: 'boom' }, 'boom'],
    [42, '42'],
    [undefined, 'unknown rejection'],
  ])('records the rejection reason %j as %s', (reason, expected) => {
    const stop = startDiagnostics()
    const event = new Event('unhandledrejection') as PromiseRejectionEvent
    Object.defineProperty(event, 'reason', { value: reason })
    window.dispatchEvent(event)
    stop()
    expect(readDiagnostics().logs.at(-1)).toMatchObject({ type: 'unhandledrejection', message: expected })
  })

  it('beats every 15 s', () => {
    vi.useFakeTimers({ now: 1000 })
    const stop = startDiagnostics()
    vi.advanceTimersByTime(15000)
    expect(readDiagnostics().lastHeartbeatAt).toBe(16000)
    stop()
  })

  it('stamps appended entries', () => {
    appendDiagnostic('boot', 'frontend boot', 7)
    expect(readDiagnostics(9).logs).toEqual([{ type: 'boot', message: 'frontend boot', at: 7 }])
  })
})
