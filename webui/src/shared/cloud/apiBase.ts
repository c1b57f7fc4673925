// The cloud service's address: the bundle's own setting, else the one the
// backend was started with (asked once; a failed lookup is asked again).
export function createApiBaseResolver(apiBaseUrl: string, resolveApiBaseUrl?: () => Promise<string>) {
  const trimBase = (base: string) => base.replace(/\/+$/, '')
  let resolvedBase: Promise<string> | undefined
  return function apiBase(): Promise<string> {
    if (apiBaseUrl || !resolveApiBaseUrl) return Promise.resolve(trimBase(apiBaseUrl))
    resolvedBase ??= resolveApiBaseUrl().then(trimBase, () => {
      resolvedBase = undefined
      return ''
    })
    return resolvedBase
  }
}
