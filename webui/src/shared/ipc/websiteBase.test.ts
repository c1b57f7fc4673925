import { beforeEach, expect, it, vi } from 'vitest'

beforeEach(() => vi.resetModules())

it('asks the backend once for the address a bundle built without one lacks', async () => {
  const { loadWebsiteBase, subscribeWebsiteBase, websiteBase } = await import('./websiteBase')
  expect(websiteBase()).toBe('')
  const listener = vi.fn()
  subscribeWebsiteBase(listener)
  const fetchBase = vi.fn(async () => ' http://127.0.0.1:4000 ')
  await Promise.all([loadWebsiteBase(fetchBase), loadWebsiteBase(fetchBase)])
  await loadWebsiteBase(fetchBase)
  expect(websiteBase()).toBe('http://127.0.0.1:4000')
  expect(fetchBase).toHaveBeenCalledTimes(1)
  expect(listener).toHaveBeenCalledTimes(1)
})

it('stays without an address when the backend has none or the call fails', async () => {
  const { loadWebsiteBase, websiteBase } = await import('./websiteBase')
  await loadWebsiteBase(async () => {
    throw 'no shell'
  })
  expect(websiteBase()).toBe('')
})
