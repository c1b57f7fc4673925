import { afterEach, describe, expect, it, vi } from 'vitest'
import { createCloudAuthClient, pollBrowserLogin, type PollClock } from './cloudAuthClient'
import { restoreSession } from './restoreSession'
import { getDeviceId, isAccessTokenShaped, loadStoredSession, saveSession, type AuthSession, type LoginSession } from './session'

const translate = (key: string, params?: Record<string, unknown>) => (params ? `${key} ${JSON.stringify(params)}` : key)

function fakeClock(start = 0) {
  let now = start
  const sleeps: number[] = []
  const clock: PollClock = {
    now: () => now,
    sleep: async (ms) => {
      sleeps.push(ms)
      now += ms
    },
    translate,
  }
  return { clock, sleeps, advance: (ms: number) => (now += ms) }
}

const pending = (pollIntervalSeconds?: number): LoginSession => ({
  sessionId: 's',
  loginUrl: 'u',
  expiresAt: '',
  expiresInSeconds: 300,
  status: 'PENDING',
  pollIntervalSeconds,
})

const confirmed: LoginSession = {
  ...pending(5),
  status: 'CONFIRMED',
  session: { userId: 'u1', account: 'demo', nickname: 'D', phone: '1', accessToken: 'vlmat.a.b', refreshToken: 'r' },
}

afterEach(() => {
  saveSession(null)
  localStorage.clear()
  vi.useRealTimers()
})

describe('pollBrowserLogin', () => {
  it.each([
    [2, 5000],
    [12, 12000],
    [undefined, 5000],
  ])('pollIntervalSeconds %s pauses %i ms', async (interval, pause) => {
    const { clock, sleeps } = fakeClock()
    const poll = vi.fn<() => Promise<LoginSession>>().mockResolvedValueOnce(pending(interval)).mockResolvedValueOnce(confirmed)
    const session = await pollBrowserLogin(poll, 's', 0, clock)
    expect(sleeps).toEqual([pause])
    expect(session).toEqual({ authPhase: 'authenticated', ...confirmed.session })
  })

  it.each([
    [{ ...confirmed, session: undefined }, 'auth.browserLogin.sessionExpired'],
    [{ ...pending(), status: 'EXPIRED' as const }, 'auth.browserLogin.browserLoginExpired'],
    [{ ...pending(), status: 'CANCELED' as const }, 'auth.browserLogin.browserLoginExpired'],
  ])('ends with the failure of %j', async (reply, message) => {
    await expect(pollBrowserLogin(async () => reply, 's', 0, fakeClock().clock)).rejects.toThrow(message)
  })

  it('waits only the time left and then times out without another poll', async () => {
    const { clock, sleeps } = fakeClock(298000)
    const poll = vi.fn(async () => pending(5))
    await expect(pollBrowserLogin(poll, 's', 0, clock)).rejects.toThrow('auth.browserLogin.browserLoginTimeout')
    expect(sleeps).toEqual([2000])
    expect(poll).toHaveBeenCalledTimes(1)
  })

  it('ends the login with a failed poll request', async () => {
    const poll = vi.fn(async () => {
      throw new Error('down')
    })
    await expect(pollBrowserLogin(poll, 's', 0, fakeClock().clock)).rejects.toThrow('down')
  })
})

describe('cloud auth client', () => {
  function client(fetchImpl: typeof fetch, appVersion = async () => ' 1.2.0 ') {
    return createCloudAuthClient({
      apiBaseUrl: 'http://cloud/api/',
      fetch: fetchImpl,
      requestLocale: () => 'en',
      translate,
      deviceId: () => 'desktop_0123456789abcdef',
      appVersion,
    })
  }

  it('creates a desktop login session with the trimmed version', async () => {
    const fetchImpl = vi.fn(async () => new Response('{"sessionId":"s"}'))
    await client(fetchImpl).createLoginSession()
    const [url, init] = fetchImpl.mock.calls[0] as unknown as [string, RequestInit]
    expect(url).toBe('http://cloud/api/auth/client-login/sessions')
    expect(init.headers).toEqual({ 'Content-Type': 'application/json', 'x-locale': 'en' })
    expect(JSON.parse(init.body as string)).toEqual({
      clientType: 'desktop',
      deviceId: 'desktop_0123456789abcdef',
      clientVersion: '1.2.0',
    })
  })

  it('leaves the version out when the shell cannot tell it', async () => {
    const fetchImpl = vi.fn(async () => new Response('{}'))
    await client(fetchImpl, async () => {
      throw new Error('no shell')
    }).createLoginSession()
    const [, init] = fetchImpl.mock.calls[0] as unknown as [string, RequestInit]
    expect(JSON.parse(init.body as string)).not.toHaveProperty('clientVersion')
  })

  it.each([
    [new Response('{"message":"bad"}', { status: 401 }), '{"message":"bad"}'],
    [new Response('', { status: 500 }), 'auth.apiErrors.cloudRequestFailed'],
  ])('a non-2xx reply fails with its body or the generic text', async (response, message) => {
    await expect(client(async () => response).fetchProfile('t')).rejects.toThrow(message)
  })

  it('names the address when the network fails', async () => {
    const fail = async () => {
      throw new TypeError('Failed to fetch')
    }
    await expect(client(fail).getLoginSession('a b')).rejects.toThrow(
      'auth.apiErrors.cannotConnect {"baseUrl":"http://cloud/api","path":"/auth/client-login/sessions/a%20b"}',
    )
  })

  it('times out after 15 s', async () => {
    vi.useFakeTimers()
    const hang: typeof fetch = (_url, init) =>
      new Promise((_resolve, reject) => init?.signal?.addEventListener('abort', () => reject(new Error('aborted'))))
    const request = client(hang).fetchProfile('t')
    const outcome = expect(request).rejects.toThrow('auth.apiErrors.requestTimeout {"seconds":15')
    await vi.advanceTimersByTimeAsync(15000)
    await outcome
  })
})

describe('session record', () => {
  const stored: AuthSession = {
    authPhase: 'authenticated',
    userId: 'u1',
    account: 'demo',
    nickname: 'Old',
    phone: '123',
    accessToken: 'vlmat.x.y',
    refreshToken: 'r',
  }

  it.each([
    ['vlmat.a.b', true],
    ['vlmat.a', false],
    ['other.a.b', false],
    ['vlmat..b', false],
    ['vlmat.a.b.c', true],
  ])('token %s shaped: %s', (token, expected) => {
    expect(isAccessTokenShaped(token)).toBe(expected)
  })

  it('overlays the profile, keeping the stored phone and account when it has none', async () => {
    saveSession(stored)
    const restored = await restoreSession({ checkTokenShape: true, fetchProfile: async () => ({ userId: 'u1', pointsBalance: 7 }) })
    expect(restored).toMatchObject({ account: 'demo', phone: '123', pointsBalance: 7 })
    expect(restored?.nickname).toBeUndefined()
    expect(loadStoredSession()).toEqual(restored)
  })

  it.each([
    ['another phase', { ...stored, authPhase: 'pending' }],
    ['a two-part token', { ...stored, accessToken: 'vlmat.x' }],
  ])('drops a record with %s without asking the cloud', async (_label, record) => {
    saveSession(record)
    const fetchProfile = vi.fn()
    expect(await restoreSession({ checkTokenShape: true, fetchProfile })).toBeNull()
    expect(fetchProfile).not.toHaveBeenCalled()
    expect(loadStoredSession()).toBeNull()
  })

  it('drops the record when the profile request fails', async () => {
    saveSession(stored)
    const fetchProfile = async () => {
      throw new Error('offline')
    }
    expect(await restoreSession({ checkTokenShape: true, fetchProfile })).toBeNull()
    expect(loadStoredSession()).toBeNull()
  })

  it('keeps one device id', () => {
    const first = getDeviceId(() => 'ABCDEF01-2345-6789-abcd-ef0123456789')
    expect(first).toBe('desktop_abcdef0123456789')
    expect(getDeviceId(() => '00000000-0000-0000-0000-000000000000')).toBe(first)
  })
})
