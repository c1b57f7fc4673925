// The local paths carried by something dropped on the canvas, and the notices
// that sum up importing them.

type DropData = Pick<DataTransfer, 'files' | 'items' | 'getData'>

// The desktop web view gives dropped files their local path.
const filePathOf = (file: File | null | undefined): string => {
  const path = (file as (File & { path?: unknown }) | null | undefined)?.path
  return typeof path === 'string' ? path : ''
}

const textFormats = ['text/uri-list', 'text/plain', 'text'] as const

function readText(data: DropData, format: string): string {
  try {
    return data.getData(format) ?? ''
  } catch {
    // Some engines refuse formats they do not know.
    return ''
  }
}

function decodeOr(text: string): string {
  try {
    return decodeURIComponent(text)
  } catch {
    return text
  }
}

function pathOfFileUrl(url: string): string {
  const rest = url.slice('file://'.length)
  const slash = rest.indexOf('/')
  const host = slash < 0 ? rest : rest.slice(0, slash)
  const path = decodeOr(slash < 0 ? '' : rest.slice(slash))
  if (host !== '' && host.toLowerCase() !== 'localhost') return `//${host}${path}`
  // file:///C:/x names the drive path C:/x.
  return /^\/[A-Za-z]:/.test(path) ? path.slice(1) : path
}

function unquote(text: string): string {
  const quoted = text.length >= 2 && (text[0] === '"' || text[0] === "'") && text.at(-1) === text[0]
  return quoted ? text.slice(1, -1).trim() : text
}

function normalizeDroppedPath(raw: string): string {
  let path = unquote(raw.trim())
  if (/^file:\/\//i.test(path)) path = pathOfFileUrl(path)
  if (/^[A-Za-z]:[\\/]/.test(path)) path = path.replace(/\\/g, '/')
  return path
}

export function pathsFromDataTransfer(data: DropData): string[] {
  const raw: string[] = []
  for (const file of Array.from(data.files)) raw.push(filePathOf(file))
  for (const item of Array.from(data.items)) raw.push(filePathOf(item.getAsFile()))
  for (const format of textFormats) {
    for (const line of readText(data, format).split(/\r?\n/)) {
      const trimmed = line.trim()
      if (trimmed !== '' && !trimmed.startsWith('#')) raw.push(trimmed)
    }
  }
  return raw.map(normalizeDroppedPath).filter((path) => path !== '')
}

// Trimmed, without empty entries and repeats (the first one kept).
export function importList(paths: readonly string[]): string[] {
  return [...new Set(paths.map((path) => path.trim()).filter((path) => path !== ''))]
}

export type ImportResult = { ok: true } | { ok: false; reason: string }

export interface ImportNotice {
  level: 'success' | 'error'
  key: string
  params?: Record<string, unknown>
}

const fileNameOf = (path: string) => path.split(/[\\/]/).pop() || path

export function summarizeImports(results: readonly { path: string; result: ImportResult }[]): ImportNotice[] {
  if (results.length === 0) return [{ level: 'error', key: 'productWorkspace.canvas.noLocalFilePath' }]
  const notices: ImportNotice[] = []
  const imported = results.filter(({ result }) => result.ok).length
  if (imported === 1) notices.push({ level: 'success', key: 'productWorkspace.canvas.addedToCanvas' })
  if (imported > 1) notices.push({ level: 'success', key: 'productWorkspace.canvas.importedFiles', params: { count: imported } })
  const failed = results.find(({ result }) => !result.ok)
  if (failed && !failed.result.ok) {
    const reason = failed.result.reason.trim()
    notices.push(
      reason === ''
        ? { level: 'error', key: 'productWorkspace.canvas.someFilesFailed' }
        : { level: 'error', key: 'productWorkspace.canvas.importFailedItem', params: { name: fileNameOf(failed.path), reason } },
    )
  }
  return notices
}
