import { afterEach, describe, expect, it, vi } from 'vitest'
import { createCloudFetch } from './cloudFetch'

const texts = {
  timeout: (seconds: number, baseUrl: string) => `timeout ${seconds} ${baseUrl}`,
  cannotConnect: (baseUrl: string, path: string) => `cannot connect ${baseUrl}${path}`,
  failed: () => 'failed',
}

function cloudFetchWith(fetchImpl: typeof fetch) {
  return createCloudFetch({ apiBaseUrl: 'http://cloud/api/', fetch: fetchImpl, locale: () => 'fr', texts })
}

const hanging: typeof fetch = (_url, init) =>
  new Promise((_resolve, reject) => init?.signal?.addEventListener('abort', () => reject(new Error('aborted'))))

afterEach(() => vi.useRealTimers())

describe('cloudFetch', () => {
  it.each([
    ['no options', undefined, { headers: { 'Content-Type': 'application/json', 'x-locale': 'fr' } }],
    [
      'a method, a body and a header of its own',
      { method: 'POST', body: '{}', headers: { Authorization: 'Bearer t' } },
      { method: 'POST', body: '{}', headers: { 'Content-Type': 'application/json', 'x-locale': 'fr', Authorization: 'Bearer t' } },
    ],
    [
      'a header that replaces a default',
      { headers: { 'x-locale': 'de' } },
      { headers: { 'Content-Type': 'application/json', 'x-locale': 'de' } },
    ],
  ])('sends %s to the trimmed base address', async (_label, init: RequestInit | undefined, sent) => {
    const fetchImpl = vi.fn<typeof fetch>(async () => new Response('{"ok":true}'))
    await expect(cloudFetchWith(fetchImpl)('/users/me', init)).resolves.toEqual({ ok: true })
    const [url, actual] = fetchImpl.mock.calls[0]
    expect(url).toBe('http://cloud/api/users/me')
    expect(actual).toEqual({ ...sent, signal: expect.any(AbortSignal) })
  })

  it('keeps to the caller’s signal instead of its own time limit', async () => {
    vi.useFakeTimers()
    const caller = new AbortController()
    const request = cloudFetchWith(hanging)('/users/me', { signal: caller.signal })
    const outcome = expect(request).rejects.toThrow('cannot connect http://cloud/api/users/me')
    await vi.advanceTimersByTimeAsync(60000)
    caller.abort()
    await outcome
  })
})
