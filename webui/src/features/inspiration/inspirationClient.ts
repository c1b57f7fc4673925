// The UI's own requests to the cloud's inspiration gallery.
import { createCloudFetch, type CloudFetchDeps } from '../../shared/cloud/cloudFetch'
import { ipc } from '../../shared/ipc'
import { appConfig } from '../../config'
import { currentLocale } from '../../shared/i18n/instance'
import { inspirationPageSize, type InspirationCategory, type InspirationListPage, type InspirationMediaFilter } from './inspirationModel'

export const inspirationRequestTexts = {
  timeout: (seconds: number, baseUrl: string) => `请求超时（${seconds} 秒）。请确认 cloud-api 已启动且地址 ${baseUrl} 可达。`,
  cannotConnect: (baseUrl: string, path: string) => `无法连接云端接口 ${baseUrl}${path}。请确认 cloud-api 服务已启动。`,
  failed: '云端接口请求失败。',
}

export interface InspirationFilters {
  categoryId: string
  mediaType: InspirationMediaFilter
  search: string
}

export type InspirationClientDeps = Omit<CloudFetchDeps, 'texts'>

export function inspirationListPath(page: number, filters: InspirationFilters): string {
  const query = new URLSearchParams({ page: String(page), pageSize: String(inspirationPageSize) })
  if (filters.categoryId !== 'all') query.set('categoryId', filters.categoryId)
  if (filters.mediaType !== 'all') query.set('mediaType', filters.mediaType)
  const search = filters.search.trim()
  if (search) query.set('q', search)
  return `/inspirations?${query.toString()}`
}

export function createInspirationClient(deps: InspirationClientDeps) {
  const cloudFetch = createCloudFetch({
    ...deps,
    texts: { ...inspirationRequestTexts, failed: () => inspirationRequestTexts.failed },
  })

  const get = <T>(path: string, accessToken: string) =>
    cloudFetch<T>(path, { method: 'GET', headers: { Authorization: `Bearer ${accessToken}` } })

  return {
    listCategories: (accessToken: string) => get<InspirationCategory[]>('/inspirations/categories', accessToken),
    listPage: (accessToken: string, page: number, filters: InspirationFilters) =>
      get<InspirationListPage>(inspirationListPath(page, filters), accessToken),
  }
}

export type InspirationClient = ReturnType<typeof createInspirationClient>

export const inspirationClient = createInspirationClient({
  apiBaseUrl: appConfig.apiBaseUrl,
  resolveApiBaseUrl: () => ipc.getCloudApiBaseUrl(),
  fetch: (input, init) => fetch(input, init),
  locale: () => currentLocale(),
})
