import { createApiBaseResolver } from './apiBase'

// What a failed request says; asked only when it fails.
export interface CloudFetchTexts {
  timeout: (seconds: number, baseUrl: string) => string
  cannotConnect: (baseUrl: string, path: string) => string
  failed: () => string
}

export interface CloudFetchDeps {
  apiBaseUrl: string
  // Asked once a request needs it when `apiBaseUrl` is empty.
  resolveApiBaseUrl?: () => Promise<string>
  fetch: typeof fetch
  locale: () => string
  texts: CloudFetchTexts
  timeoutMs?: number
}

export const cloudRequestTimeoutMs = 15000

// A JSON request to the cloud service in the UI's language. It gives up after
// the time limit unless the caller brings its own signal; a failed reply
// fails with its body.
export function createCloudFetch(deps: CloudFetchDeps) {
  const apiBase = createApiBaseResolver(deps.apiBaseUrl, deps.resolveApiBaseUrl)
  const timeoutMs = deps.timeoutMs ?? cloudRequestTimeoutMs

  return async function cloudFetch<T>(path: string, init: RequestInit = {}): Promise<T> {
    const baseUrl = await apiBase()
    const controller = init.signal ? null : new AbortController()
    const timer = controller ? setTimeout(() => controller.abort(), timeoutMs) : undefined
    let response: Response
    try {
      response = await deps.fetch(`${baseUrl}${path}`, {
        ...init,
        headers: { 'Content-Type': 'application/json', 'x-locale': deps.locale(), ...init.headers },
        signal: init.signal ?? controller?.signal,
      })
    } catch {
      if (controller?.signal.aborted) throw new Error(deps.texts.timeout(timeoutMs / 1000, baseUrl))
      throw new Error(deps.texts.cannotConnect(baseUrl, path))
    } finally {
      clearTimeout(timer)
    }
    const body = await response.text()
    if (!response.ok) throw new Error(body || deps.texts.failed())
    return JSON.parse(body) as T
  }
}

export type CloudFetch = ReturnType<typeof createCloudFetch>
