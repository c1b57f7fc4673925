// Small readers of task records, so one task looks the same on every page.
import { featureProductTypes } from '../features/vocabulary'
import type { JsonObject, Task } from '../ipc/types'
import { toAssetUrl } from '../ipc/transport'

type Translate = (key: string, params?: JsonObject) => string

const mainInputKeys = ['product_image', 'replacement_image', 'model_display_image', 'source_image', 'image']
const batchColorMainInputKeys = ['model_display_image', 'source_image', 'image']
const syncableProviders = ['fal', 'dmxapi']

const nonBlank = (value: unknown): value is string => typeof value === 'string' && value.trim() !== ''
const isObject = (value: unknown): value is JsonObject =>
  typeof value === 'object' && value !== null && !Array.isArray(value)

export function taskProgressPercent(task: Pick<Task, 'progress'>): number {
  return Math.round((task.progress ?? 0) * 100)
}

export function isGroupRoot(task: Pick<Task, 'taskRole'>): boolean {
  return task.taskRole === 'group_root'
}

export function groupSummaryText(task: Task, translate: Translate): string {
  if (!isGroupRoot(task)) return ''
  const total = task.childTotal
  if (typeof total !== 'number' || !(total > 0)) return translate('task.batchSummary.multiFileBatch')
  const parts = [
    translate('task.batchSummary.totalItems', { count: total }),
    translate('task.batchSummary.successCount', { count: task.childSuccess ?? 0 }),
  ]
  if ((task.childFailed ?? 0) > 0) parts.push(translate('task.batchSummary.failedCount', { count: task.childFailed }))
  return parts.join(' · ')
}

export function looksLikeLocalPath(text: unknown): boolean {
  if (typeof text !== 'string') return false
  const trimmed = text.trim()
  return trimmed !== '' && (/[/\\]/.test(trimmed) || /^[A-Za-z]:/.test(trimmed))
}

export function stripLongPathPrefix(path: string): string {
  const trimmed = path.trim()
  if (!trimmed.startsWith('\\\\?\\')) return trimmed
  const rest = trimmed.slice(4)
  return rest.startsWith('UNC\\') ? `\\\\${rest.slice(4)}` : rest
}

const assetPrefix = /^asset:\/\/localhost\//i

export function assetUrlToPath(url: string): string | undefined {
  if (!assetPrefix.test(url)) return undefined
  try {
    const path = decodeURIComponent(url.replace(assetPrefix, ''))
    return path || undefined
  } catch {
    return undefined
  }
}

export function pathBaseName(path: string): string {
  const parts = path.replace(/\\/g, '/').replace(/\/+$/, '').split('/')
  return parts[parts.length - 1] ?? ''
}

const isHttp = (url: string) => /^https?:\/\//i.test(url)

export function taskPrimaryOutputPath(task: Pick<Task, 'output'>): string | undefined {
  const output = task.output
  if (!isObject(output)) return undefined
  const found = (() => {
    if (nonBlank(output.primaryPath)) return output.primaryPath
    if (Array.isArray(output.savedPaths)) {
      const saved = output.savedPaths.find(nonBlank)
      if (saved) return saved
    }
    const primaryUrl = isObject(output.primaryAsset) ? output.primaryAsset.url : undefined
    if (nonBlank(primaryUrl)) {
      const url = primaryUrl.trim()
      return assetPrefix.test(url) ? assetUrlToPath(url) : url
    }
    for (const asset of Array.isArray(output.assets) ? output.assets : []) {
      if (!isObject(asset) || !nonBlank(asset.url)) continue
      const url = asset.url.trim()
      if (isHttp(url)) continue
      if (!assetPrefix.test(url)) return url
      const decoded = assetUrlToPath(url)
      if (decoded) return decoded
    }
    return undefined
  })()
  return found === undefined ? undefined : stripLongPathPrefix(found)
}

export function taskOutputCount(task: Pick<Task, 'output'>): number {
  const output = task.output
  if (!isObject(output)) return 0
  if (typeof output.assetCount === 'number') return output.assetCount
  return Array.isArray(output.assets) ? output.assets.length : 0
}

function pathOf(value: unknown): string | undefined {
  const candidate = Array.isArray(value) ? value[0] : value
  return looksLikeLocalPath(candidate) ? (candidate as string).trim() : undefined
}

export function taskMainInputFile(input: JsonObject | null | undefined, productType: string): string | undefined {
  if (!isObject(input)) return undefined
  const keys = productType === featureProductTypes.batchColorReplace ? batchColorMainInputKeys : mainInputKeys
  for (const key of keys) {
    const path = pathOf(input[key])
    if (path) return path
  }
  let display: unknown = input.model_display
  if (typeof display === 'string') {
    try {
      display = JSON.parse(display)
    } catch {
      return undefined
    }
  }
  if (!isObject(display) || !nonBlank(display.sourceImage)) return undefined
  return looksLikeLocalPath(display.sourceImage) ? display.sourceImage.trim() : undefined
}

export function taskInputPath(task: Task): string | undefined {
  return (
    taskMainInputFile(task.input, task.productType) ??
    (looksLikeLocalPath(task.filePath) ? (task.filePath as string).trim() : undefined) ??
    pathOf(task.input?.image)
  )
}

export function taskInputLabel(task: Task): string {
  const fromMain = taskMainInputFile(task.input, task.productType)
  if (fromMain) return stripLongPathPrefix(fromMain)
  if (looksLikeLocalPath(task.filePath)) return stripLongPathPrefix(task.filePath as string)
  const image = task.input?.image
  if (typeof image === 'string' && looksLikeLocalPath(image)) return stripLongPathPrefix(image)
  const text = task.input?.text
  return typeof text === 'string' && text !== '' ? text : '-'
}

export function isSyncableCloudTask(task: Task): boolean {
  const output = task.output
  if (task.executorType !== 'cloud' || !isObject(output)) return false
  if (!['queued', 'running', 'partial_success'].includes(task.status)) return false
  if (!nonBlank(output.cloudTaskId)) return false
  const provider = typeof output.provider === 'string' ? output.provider.trim().toLowerCase() : ''
  return syncableProviders.includes(provider)
}

export function isRuntimeBlocked(state: string | null | undefined): boolean {
  return state === 'skipped' || state === 'failed'
}

const zhCnDateTime = new Intl.DateTimeFormat('zh-CN', { dateStyle: 'short', timeStyle: 'short' })

export function formatTaskTime(ms: number): string {
  return zhCnDateTime.format(new Date(ms))
}

function withQuery(url: string, pair: string): string {
  return `${url}${url.includes('?') ? '&' : '?'}${pair}`
}

const passesThrough = (path: string) => path === '' || isHttp(path)

export function toAssetUrlFresh(path: string, now: () => number = Date.now): string {
  return passesThrough(path) ? path : withQuery(toAssetUrl(path), `v=${now()}`)
}

export function toAssetUrlVersioned(path: string, version: string | number): string {
  return passesThrough(path) ? path : withQuery(toAssetUrl(path), `v=${encodeURIComponent(String(version))}`)
}
