import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { diagnosticsStorageKey } from '../../shared/diagnostics/diagnostics'
import { createCloudAuthClient, pollBrowserLogin, type PollClock } from './cloudAuthClient'
import { restoreSession } from './restoreSession'
import {
  clearStoredSession,
  getDeviceId,
  isAccessTokenShaped,
  loadStoredSession,
  saveSession,
  setSessionStore,
  type AuthSession,
  type LoginSession,
  type SessionStore,
} from './session'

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

// The secure store as the shell keeps it: what a later run would load.
function memoryStore(initial: unknown = null) {
  const state = { value: initial, calls: [] as string[] }
  const store: SessionStore = {
    load: async () => state.value,
    save: async (record) => {
      state.calls.push('save')
      state.value = JSON.parse(JSON.stringify(record))
    },
    clear: async () => {
      state.calls.push('clear')
      state.value = null
    },
  }
  return { state, store }
}

afterEach(() => {
  setSessionStore()
  localStorage.clear()
  vi.useRealTimers()
  vi.unstubAllGlobals()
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

  it('asks for the base address once when the bundle has none, and again after a failed lookup', async () => {
    const fetchImpl = vi.fn<typeof fetch>(async () => new Response('{}'))
    const resolveApiBaseUrl = vi
      .fn<() => Promise<string>>()
      .mockRejectedValueOnce('no shell')
      .mockResolvedValue('http://127.0.0.1:3901/api/')
    const auth = createCloudAuthClient({
      apiBaseUrl: '',
      resolveApiBaseUrl,
      fetch: fetchImpl,
      requestLocale: () => 'en',
      translate,
      deviceId: () => 'd',
      appVersion: async () => '1.0.0',
    })
    await auth.fetchProfile('t')
    await auth.fetchProfile('t')
    await auth.getLoginSession('s')
    expect(fetchImpl.mock.calls.map(([url]) => url)).toEqual([
      '/users/me',
      'http://127.0.0.1:3901/api/users/me',
      'http://127.0.0.1:3901/api/auth/client-login/sessions/s',
    ])
    expect(resolveApiBaseUrl).toHaveBeenCalledTimes(2)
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
  let secure: ReturnType<typeof memoryStore>

  // Each test starts as a fresh run would, with the record in the store.
  function startWith(record: unknown) {
    secure = memoryStore(record)
    setSessionStore(secure.store)
  }
  beforeEach(() => startWith(null))

  it.each([
    ['vlmat.a.b', true],
    ['vlmat.a', false],
    ['other.a.b', false],
    ['vlmat..b', false],
    ['vlmat.a.b.c', true],
  ])('token %s shaped: %s', (token, expected) => {
    expect(isAccessTokenShaped(token)).toBe(expected)
  })

  it('restores the stored record, overlays the profile and stores the result', async () => {
    startWith(stored)
    const fetchProfile = vi.fn(async () => ({ userId: 'u1', pointsBalance: 7 }))
    const restored = await restoreSession({ checkTokenShape: true, fetchProfile })
    expect(fetchProfile).toHaveBeenCalledWith('vlmat.x.y')
    expect(restored).toMatchObject({ account: 'demo', phone: '123', pointsBalance: 7 })
    expect(restored?.nickname).toBeUndefined()
    await vi.waitFor(() => expect(secure.state.value).toEqual(restored))
  })

  it.each([
    ['another phase', { ...stored, authPhase: 'pending' }],
    ['a two-part token', { ...stored, accessToken: 'vlmat.x' }],
    ['no token', { ...stored, accessToken: '' }],
  ])('drops a record with %s without asking the cloud', async (_label, record) => {
    startWith(record)
    const fetchProfile = vi.fn()
    expect(await restoreSession({ checkTokenShape: true, fetchProfile })).toBeNull()
    expect(fetchProfile).not.toHaveBeenCalled()
    await vi.waitFor(() => expect(secure.state.value).toBeNull())
  })

  it.each([['a text'], [['a', 'list']], [42]])('an unreadable record %j counts as none and is removed', async (record) => {
    startWith(record)
    expect(await loadStoredSession()).toBeNull()
    await vi.waitFor(() => expect(secure.state.calls).toEqual(['clear']))
  })

  it('drops the record when the profile request fails', async () => {
    startWith(stored)
    const fetchProfile = async () => {
      throw new Error('offline')
    }
    expect(await restoreSession({ checkTokenShape: true, fetchProfile })).toBeNull()
    await vi.waitFor(() => expect(secure.state.value).toBeNull())
  })

  it('yields none when the store cannot be read', async () => {
    setSessionStore({ ...memoryStore().store, load: async () => Promise.reject('secret store failed: locked') })
    expect(await restoreSession({ checkTokenShape: true, fetchProfile: vi.fn() })).toBeNull()
  })

  it('keeps a record cleared while the profile was on its way cleared', async () => {
    startWith(stored)
    let answer: ((profile: object) => void) | undefined
    const restoring = restoreSession({ checkTokenShape: true, fetchProfile: () => new Promise((resolve) => (answer = resolve)) })
    await vi.waitFor(() => expect(answer).toBeTypeOf('function'))
    await clearStoredSession()
    answer?.({ userId: 'u1' })
    expect(await restoring).toBeNull()
    expect(secure.state.calls).toEqual(['clear'])
    expect(secure.state.value).toBeNull()
  })

  it('writes in call order even when the store answers out of order', async () => {
    const order: string[] = []
    const slowSave: SessionStore = {
      load: async () => null,
      save: () =>
        new Promise((resolve) =>
          setTimeout(() => {
            order.push('save')
            resolve()
          }, 20),
        ),
      clear: async () => void order.push('clear'),
    }
    setSessionStore(slowSave)
    void saveSession(stored)
    await clearStoredSession()
    expect(order).toEqual(['save', 'clear'])
    expect(await loadStoredSession()).toBeNull()
  })

  it('a failed write keeps the session for the run, is noted without the record and later writes still run', async () => {
    const failing = memoryStore()
    setSessionStore({ ...failing.store, save: async () => Promise.reject('secret store failed: disk full') })
    await saveSession(stored)
    expect(await loadStoredSession()).toEqual(stored)
    await clearStoredSession()
    expect(failing.state.calls).toEqual(['clear'])
    const notes = localStorage.getItem(diagnosticsStorageKey) ?? ''
    expect(notes).toContain('secret store failed: disk full')
    expect(notes).not.toContain(stored.accessToken)
  })

  it('goes to the shell through the IPC layer and never to local storage', async () => {
    setSessionStore()
    const fetchMock = vi.fn(
      async (url: string, _init?: RequestInit) => new Response(url.endsWith('session_load') ? JSON.stringify(stored) : 'null'),
    )
    vi.stubGlobal('fetch', fetchMock)
    expect(await loadStoredSession()).toEqual(stored)
    await saveSession({ ...stored, nickname: 'New' })
    await clearStoredSession()
    expect(fetchMock.mock.calls.map(([url, init]) => [url, init?.body])).toEqual([
      ['/ipc/shell/session_load', '{}'],
      ['/ipc/shell/session_save', JSON.stringify({ record: { ...stored, nickname: 'New' } })],
      ['/ipc/shell/session_clear', '{}'],
    ])
    expect(Object.values({ ...localStorage }).join()).not.toContain(stored.accessToken)
  })

  it('keeps one device id', () => {
    const first = getDeviceId(() => 'ABCDEF01-2345-6789-abcd-ef0123456789')
    expect(first).toBe('desktop_abcdef0123456789')
    expect(getDeviceId(() => '00000000-0000-0000-0000-000000000000')).toBe(first)
  })
})
