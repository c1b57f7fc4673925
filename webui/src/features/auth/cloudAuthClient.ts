import { createCloudFetch, type CloudFetchDeps } from '../../shared/cloud/cloudFetch'
import type { AuthSession, LoginSession, UserProfile } from './session'

export interface CloudAuthDeps extends Pick<CloudFetchDeps, 'apiBaseUrl' | 'resolveApiBaseUrl' | 'fetch'> {
  requestLocale: () => string
  translate: (key: string, params?: Record<string, unknown>) => string
  deviceId: () => string
  appVersion: () => Promise<string>
}

export function createCloudAuthClient(deps: CloudAuthDeps) {
  const cloudFetch = createCloudFetch({
    ...deps,
    locale: deps.requestLocale,
    texts: {
      timeout: (seconds, baseUrl) => deps.translate('auth.apiErrors.requestTimeout', { seconds, baseUrl }),
      cannotConnect: (baseUrl, path) => deps.translate('auth.apiErrors.cannotConnect', { baseUrl, path }),
      failed: () => deps.translate('auth.apiErrors.cloudRequestFailed'),
    },
  })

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
