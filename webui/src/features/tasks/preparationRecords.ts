// Preparation records as the dialog reads them, and the two records the UI
// makes up itself while it waits for the backend.
export interface PreparationStatus {
  productType?: string
  executionMode?: string
  status: string
  message?: string | null
  productPackageRef?: string | null
  missingRuntime?: boolean
  missingWorkflow?: boolean
  missingModels?: unknown[]
  missingCustomNodes?: unknown[]
  missingPythonPackages?: unknown[]
  [key: string]: unknown
}

export interface PreparationProgress {
  runId?: string
  productType?: string
  running: boolean
  phase?: string | null
  message?: string | null
  logs?: string[] | null
  completedSteps?: number | null
  totalSteps?: number | null
  currentItem?: string | null
  downloadedBytes?: number | null
  totalBytes?: number | null
  cancellable?: boolean | null
  error?: string | null
  updatedAt?: number
  [key: string]: unknown
}

// Shown right after a start until the first poll answers.
export function queuedProgress(productType: string, now: number): PreparationProgress {
  return {
    runId: `temp-${now}`,
    productType,
    running: true,
    phase: 'idle',
    currentItem: null,
    completedSteps: 0,
    totalSteps: 1,
    downloadedBytes: 0,
    totalBytes: null,
    cancellable: true,
    message: 'queuedWaiting',
    logs: ['queuedWaiting'],
    error: null,
    updatedAt: now,
  }
}

// Shown when the status cannot be read at all.
export function brokenStatus(productType: string, message: string): PreparationStatus {
  return {
    productType,
    executionMode: 'local',
    status: 'broken',
    message,
    productPackageRef: null,
    missingRuntime: true,
    missingWorkflow: true,
    missingModels: [],
    missingCustomNodes: [],
    missingPythonPackages: [],
  }
}

// A ready product hides a progress record that has stopped running.
export function visibleProgress(
  status: PreparationStatus | null | undefined,
  progress: PreparationProgress | null | undefined,
): PreparationProgress | null {
  if (!progress) return null
  return status?.status === 'ready' && !progress.running ? null : progress
}

export function progressPercent(progress: Pick<PreparationProgress, 'completedSteps' | 'totalSteps'>): number {
  const done = Number(progress.completedSteps) || 0
  const total = Math.max(1, Number(progress.totalSteps) || 0)
  return Math.max(8, Math.round((done / total) * 100))
}
