// The one place that knows how a call reaches the backend: custom schemes
// inside the desktop window, same-origin HTTP when the app is served.

export type Channel = 'desktop' | 'served'

export class CommandError extends Error {
  constructor(readonly text: string) {
    super(text)
    this.name = 'CommandError'
  }
}

export function detectChannel(protocol: string = globalThis.location?.protocol ?? ''): Channel {
  return protocol === 'app:' ? 'desktop' : 'served'
}

export function ipcUrl(command: string, channel: Channel = detectChannel()): string {
  const name = encodeURIComponent(command).replace(/%2F/g, '/')
  return channel === 'desktop' ? `ipc://localhost/${name}` : `/ipc/${name}`
}

// Remote addresses and the empty text pass through unchanged.
export function toAssetUrl(path: string, channel: Channel = detectChannel()): string {
  if (path === '' || /^https?:\/\//i.test(path)) return path
  const encoded = encodeURIComponent(path)
  return channel === 'desktop' ? `asset://localhost/${encoded}` : `/asset/${encoded}`
}

// The served page's stand-in for revealing a file: the file itself in a new
// browser tab, through the asset scope. False when the browser gave no tab.
export function openAssetInNewTab(path: string, channel: Channel = detectChannel()): boolean {
  const tab = window.open(toAssetUrl(path, channel), '_blank')
  if (!tab) return false
  tab.opener = null
  return true
}

// Posts the argument object; resolves with the result, rejects with the
// backend's error text as a CommandError.
export async function invokeCommand<T>(command: string, args: Record<string, unknown> = {}): Promise<T> {
  const response = await fetch(ipcUrl(command), {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify(args),
    credentials: 'same-origin',
  })
  const body: unknown = await response.json()
  if (!response.ok) {
    throw new CommandError(typeof body === 'string' ? body : JSON.stringify(body))
  }
  return body as T
}

// The shell's own calls (application version, file dialog).
export function invokeShell<T>(name: string, args: Record<string, unknown> = {}): Promise<T> {
  return invokeCommand<T>(`shell/${name}`, args)
}
