export const diagnosticsStorageKey = 'vlmr.runtime_diag.v1'
const maxEntries = 80
const heartbeatMs = 15000

export interface DiagnosticEntry {
  type: string
  message: string
  at: number
}

export interface DiagnosticsRecord {
  startedAt: number
  lastHeartbeatAt: number
  logs: DiagnosticEntry[]
}

export function readDiagnostics(now: number = Date.now()): DiagnosticsRecord {
  try {
    const raw = localStorage.getItem(diagnosticsStorageKey)
    if (raw) {
      const parsed = JSON.parse(raw) as Partial<DiagnosticsRecord>
      return {
        startedAt: typeof parsed.startedAt === 'number' ? parsed.startedAt : now,
        lastHeartbeatAt: typeof parsed.lastHeartbeatAt === 'number' ? parsed.lastHeartbeatAt : now,
        logs: Array.isArray(parsed.logs) ? parsed.logs.slice(-maxEntries) : [],
      }
    }
  } catch {
    // An unreadable record starts afresh.
  }
  return { startedAt: now, lastHeartbeatAt: now, logs: [] }
}

export function writeDiagnostics(record: DiagnosticsRecord): void {
  try {
    localStorage.setItem(diagnosticsStorageKey, JSON.stringify(record))
  } catch {
    // Troubleshooting aid only: storage failures are ignored.
  }
}

export function appendDiagnostic(type: string, message: string, now: number = Date.now()): void {
  const record = readDiagnostics(now)
  record.logs = [...record.logs, { type, message, at: now }].slice(-maxEntries)
  writeDiagnostics(record)
}

function errorDetail(error: unknown): string | undefined {
  if (error instanceof Error) return error.stack || error.message || undefined
  if (error && typeof error === 'object') {
    const { stack, message } = error as { stack?: unknown; message?: unknown }
    if (typeof stack === 'string' && stack) return stack
    if (typeof message === 'string' && message) return message
  }
  return undefined
}

export function startDiagnostics(): () => void {
  const now = Date.now()
  writeDiagnostics({ ...readDiagnostics(now), startedAt: now, lastHeartbeatAt: now })
  appendDiagnostic('boot', 'frontend boot')
  const onError = (event: ErrorEvent) =>
    appendDiagnostic('window.error', errorDetail(event.error) ?? (event.message || 'unknown window error'))
  const onRejection = (event: PromiseRejectionEvent) => {
    const reason: unknown = event.reason
    const asText = reason === undefined || reason === null ? '' : String(reason)
    appendDiagnostic('unhandledrejection', errorDetail(reason) ?? (asText || 'unknown rejection'))
  }
  window.addEventListener('error', onError)
  window.addEventListener('unhandledrejection', onRejection)
  const heartbeat = setInterval(() => {
    writeDiagnostics({ ...readDiagnostics(), lastHeartbeatAt: Date.now() })
  }, heartbeatMs)
  return () => {
    clearInterval(heartbeat)
    window.removeEventListener('error', onError)
    window.removeEventListener('unhandledrejection', onRejection)
  }
}
