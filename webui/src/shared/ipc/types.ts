// Records as the backend hands them to the UI (camelCase keys). Only the
// members the UI reads are spelled out; the rest pass through untouched.

export type JsonObject = Record<string, unknown>

export type TaskStatus = 'pending' | 'queued' | 'running' | 'success' | 'failed' | 'canceled' | 'partial_success'

export interface TaskOutput extends JsonObject {
  primaryPath?: string | null
  savedPaths?: unknown
  primaryAsset?: { url?: unknown } | null
  assets?: unknown
  assetCount?: unknown
  cloudTaskId?: unknown
  provider?: unknown
}

export interface Task {
  id: string
  productType: string
  productName?: string | null
  filePath?: string | null
  pointsSpent?: number | null
  executorType?: string | null
  status: TaskStatus | string
  input?: JsonObject | null
  output?: TaskOutput | null
  progress?: number | null
  error?: string | null
  createdAt?: number
  updatedAt?: number
  parentId?: string | null
  taskRole?: string | null
  childTotal?: number | null
  childSuccess?: number | null
  childFailed?: number | null
}

export interface TaskFormOption {
  label: string
  value: string
  userLevelOnly?: unknown[]
}

export interface TaskFormField {
  key: string
  label: string
  type: string
  required: boolean
  default?: unknown
  placeholder?: string | null
  options?: unknown
  multiple?: boolean | null
  fileExt?: unknown
  maxFileSize?: number | null
  onlyCustomDirectory?: boolean | null
  min?: number | null
  max?: number | null
  step?: number | null
  dependsOn?: string | null
  optionsByModel?: unknown
  defaultByModel?: unknown
}

export interface BatchPolicy {
  enabled?: boolean | null
  inputField?: string | null
  sourceField?: string | null
  splitMode?: string | null
}

export interface OutputPolicy {
  enabled?: boolean | null
  directoryField?: string | null
  fileNameTemplate?: string | null
}

export interface ProductDefinition extends JsonObject {
  productType: string
  name?: string
  executionMode?: string
  form: { fields: TaskFormField[] }
  batchPolicy?: BatchPolicy | null
  outputPolicy?: OutputPolicy | null
}

export interface ProductPointsRuleRow {
  productType: string
  modelKey?: string | null
  pointsCost: number | string
  pointsCostParams?: unknown
}

export interface ProductCatalogSnapshot {
  products: ProductDefinition[]
  productPackages: JsonObject[]
  categories: JsonObject[]
  productCategoryRefs: JsonObject[]
  pointsRules: ProductPointsRuleRow[]
}

export interface TaskFileEntry {
  path: string
  sizeBytes: number
  modifiedAtMs: number
}

export interface SquarePad {
  originalWidth: number
  originalHeight: number
  padX: number
  padY: number
  squareSize: number
  applied: boolean
}

export interface PrepareBrushEditSquareAssetsResult {
  paddedImagePath: string
  paddedMaskPath: string
  squarePad: SquarePad
}

export interface BuildVideoFrameStripPngResult {
  compositeAbsolutePath: string
  durationSec: number
  cellWidth: number
  cellHeight: number
  gridCols: number
}

export interface WorkflowAutomationTaskRow extends JsonObject {
  id: string
  productName: string
  productBaseImagePath: string
}

export interface CreateTaskGroupResult {
  root: Task
  children: Task[]
}

export interface TaskPageResult {
  tasks: Task[]
  total: number
}

export interface RunWorkspacePpocrResponse {
  texts: unknown[]
  regions: unknown[]
}

export interface FileDialogFilter {
  name: string
  extensions: string[]
}

export interface FileDialogOptions {
  multiple?: boolean
  directory?: boolean
  filters?: FileDialogFilter[]
  title?: string
  defaultPath?: string
}

// One folder as the served host lists it for the in-page file chooser.
export interface FolderEntry {
  name: string
  path: string
  folder: boolean
}

export interface FolderListing {
  path: string
  parent: string | null
  home: string
  entries: FolderEntry[]
  truncated: boolean
}

export interface AppReleaseInfo {
  id?: string
  platform?: string
  version: string
  publishedAt: number
  releaseNotesHtml: string
  forceUpdate: boolean
  downloadUrl: string
  enabled?: boolean
  createdAt?: number
  updatedAt?: number
}

export interface AppReleaseCheck {
  hasUpdate: boolean
  release?: AppReleaseInfo | null
}
