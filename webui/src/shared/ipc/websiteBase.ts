// The website's address: the bundle's own, else the one the backend is
// configured with, asked once. Empty while there is none: links to the site's
// pages are hidden then, since a relative address would lead back into the app.
import { appConfig } from '../../config'

let base = appConfig.websiteBaseUrl.trim()
let loading: Promise<void> | null = null
const listeners = new Set<() => void>()

export const websiteBase = () => base

export function subscribeWebsiteBase(listener: () => void): () => void {
  listeners.add(listener)
  return () => listeners.delete(listener)
}

export function loadWebsiteBase(fetchBase: () => Promise<string>): Promise<void> {
  if (base !== '') return Promise.resolve()
  loading ??= fetchBase().then(
    (url) => {
      base = typeof url === 'string' ? url.trim() : ''
      listeners.forEach((listener) => listener())
    },
    () => undefined,
  )
  return loading
}
