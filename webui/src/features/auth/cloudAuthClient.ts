import { createApiBaseResolver } from '../../shared/cloud/apiBase'
import type { AuthSession, LoginSession, UserProfile } from './session'

export interface CloudAuthDeps {
  apiBaseUrl: string
  // Asked once a request needs it when `apiBaseUrl` is empty.
  resolveApiBaseUrl?: () => Promise<string>
  fetch: typeof fetch
  requestLocale: () => string
  translate: (key: string, params?: Record<string, unknown>) => string
  deviceId: () => string
  appVersion: () => Promise<string>
}

const requestTimeoutMs = 15000

export function createCloudAuthClient(deps: CloudAuthDeps) {
  const apiBase = createApiBaseResolver(deps.apiBaseUrl, deps.resolveApiBaseUrl)

  async function cloudFetch<T>(path: string, init: RequestInit = {}): Promise<T> {
    const baseUrl = await apiBase()
    const controller = init.signal ? null : new AbortController()
    const timer = controller ? setTimeout(() => controller.abort(), requestTimeoutMs) : undefined
    let response: Response
    try {
      response = await deps.fetch(`${baseUrl}${path}`, {
        ...init,
        headers: { 'Content-Type': 'application/json', 'x-locale': deps.requestLocale(), ...init.headers },
        signal: init.signal ?? controller?.signal,
      })
    } catch {
      if (controller?.signal.aborted) {
        throw new Error(deps.translate('auth.apiErrors.requestTimeout', { seconds: 15, baseUrl }))
      }
      throw new Error(deps.translate('auth.apiErrors.cannotConnect', { baseUrl, path }))
    } finally {
      clearTimeout(timer)
    }
    const text = await response.text()
    if (!response.ok) throw new Error(text || deps.translate('auth.apiErrors.cloudRequestFailed'))
    return JSON.parse(text) as T
  }

  async function clientVersion(): Promise<string | undefined> {
    try {
      return (await deps.appVersion()).trim() || undefined
    } catch {
      return undefined
    }
  }

  return {
    cloudFetch,
    async createLoginSession(): Promise<LoginSession> {
      const body = { clientType: 'desktop', deviceId: deps.deviceId(), clientVersion: await clientVersion() }
      return cloudFetch<LoginSession>('/auth/client-login/sessions', { method: 'POST', body: JSON.stringify(body) })
    },
    getLoginSession: (sessionId: string) =>
      cloudFetch<LoginSession>(`/auth/client-login/sessions/${encodeURIComponent(sessionId)}`),
    fetchProfile: (accessToken: string) =>
      cloudFetch<UserProfile>('/users/me', { headers: { Authorization: `Bearer ${accessToken}` } }),
  }
}

export type CloudAuthClient = ReturnType<typeof createCloudAuthClient>

const loginLimitMs = 300000
const pollFloorMs = 5000

export interface PollClock {
  now: () => number
  sleep: (ms: number) => Promise<void>
  translate: (key: string) => string
}

export async function pollBrowserLogin(
  poll: (sessionId: string) => Promise<LoginSession>,
  sessionId: string,
  startedAt: number,
  clock: PollClock,
): Promise<AuthSession> {
  while (clock.now() - startedAt < loginLimitMs) {
    const reply = await poll(sessionId)
    if (reply.status === 'CONFIRMED') {
      if (!reply.session) throw new Error(clock.translate('auth.browserLogin.sessionExpired'))
      const { userId, account, nickname, phone, accessToken, refreshToken } = reply.session
      return { authPhase: 'authenticated', userId, account, nickname, phone, accessToken, refreshToken }
    }
    if (reply.status === 'EXPIRED' || reply.status === 'CANCELED') {
      throw new Error(clock.translate('auth.browserLogin.browserLoginExpired'))
    }
    const pause = Math.max(pollFloorMs, (reply.pollIntervalSeconds ?? 5) * 1000)
    const left = loginLimitMs - (clock.now() - startedAt)
    if (left <= 0) break
    await clock.sleep(Math.min(pause, left))
  }
  throw new Error(clock.translate('auth.browserLogin.browserLoginTimeout'))
}
