import { describe, expect, it, vi } from 'vitest'
import { createInspirationClient, inspirationListPath, inspirationRequestTexts } from './inspirationClient'

const base = { categoryId: 'all', mediaType: 'all', search: '' } as const

describe('inspirationListPath', () => {
  it.each([
    [1, base, '/inspirations?page=1&pageSize=30'],
    [3, { categoryId: 'cat 1', mediaType: 'image_set', search: '  red & blue ' }, '/inspirations?page=3&pageSize=30&categoryId=cat+1&mediaType=image_set&q=red+%26+blue'],
    [1, { ...base, search: '   ' }, '/inspirations?page=1&pageSize=30'],
  ] as const)('page %d with %j → %s', (page, filters, path) => {
    expect(inspirationListPath(page, filters)).toBe(path)
  })
})

function clientWith(fetchImpl: typeof fetch, timeoutMs?: number) {
  return createInspirationClient({ apiBaseUrl: 'http://cloud/api/', fetch: fetchImpl, locale: () => 'ja-JP', timeoutMs })
}

describe('inspiration requests', () => {
  it('sends the token and the UI language and reads the JSON reply', async () => {
    const fetchImpl = vi.fn(async () => new Response('{"items":[],"page":2,"hasMore":false}', { status: 200 }))
    await expect(clientWith(fetchImpl).listPage('tok', 2, base)).resolves.toEqual({ items: [], page: 2, hasMore: false })
    const [url, init] = fetchImpl.mock.calls[0] as unknown as [string, RequestInit]
    expect(url).toBe('http://cloud/api/inspirations?page=2&pageSize=30')
    expect(init.headers).toEqual({ 'Content-Type': 'application/json', 'x-locale': 'ja-JP', Authorization: 'Bearer tok' })
  })

  it('asks the backend for the address once when the bundle has none, and again after a failed lookup', async () => {
    const fetchImpl = vi.fn(async () => new Response('[]', { status: 200 }))
    const resolve = vi.fn<() => Promise<string>>().mockRejectedValueOnce(new Error('no shell')).mockResolvedValue('http://demo:9/api/')
    const client = createInspirationClient({ apiBaseUrl: '', resolveApiBaseUrl: resolve, fetch: fetchImpl, locale: () => 'en' })
    await client.listCategories('tok')
    await client.listCategories('tok')
    await client.listCategories('tok')
    const urls = fetchImpl.mock.calls.map((call) => (call as unknown as [string])[0])
    expect(urls).toEqual(['/inspirations/categories', 'http://demo:9/api/inspirations/categories', 'http://demo:9/api/inspirations/categories'])
    expect(resolve).toHaveBeenCalledTimes(2)
  })

  it.each([
    ['a failed reply with a body', async () => new Response('quota exceeded', { status: 429 }), 'quota exceeded'],
    ['a failed reply without a body', async () => new Response('', { status: 500 }), inspirationRequestTexts.failed],
    [
      'an unreachable service',
      async () => {
        throw new TypeError('fetch failed')
      },
      '无法连接云端接口 http://cloud/api/inspirations/categories。请确认 cloud-api 服务已启动。',
    ],
  ])('fails on %s', async (_, reply, message) => {
    await expect(clientWith(vi.fn(reply)).listCategories('tok')).rejects.toThrow(message)
  })

  it('gives up after 15 s with the time-out text', async () => {
    vi.useFakeTimers()
    try {
      const hanging = (_url: RequestInfo | URL, init?: RequestInit) =>
        new Promise<Response>((_resolve, reject) => init?.signal?.addEventListener('abort', () => reject(new Error('aborted'))))
      const reply = clientWith(hanging as typeof fetch).listCategories('tok')
      const settled = expect(reply).rejects.toThrow('请求超时（15 秒）。请确认 cloud-api 已启动且地址 http://cloud/api 可达。')
      await vi.advanceTimersByTimeAsync(15000)
      await settled
    } finally {
      vi.useRealTimers()
    }
  })
})
