import { useCallback } from 'react'
import { useTranslation } from 'react-i18next'
import type { StatusBadgeVariant } from '../ui/StatusBadge'

const statusVariants: Record<string, StatusBadgeVariant> = {
  pending: 'secondary',
  queued: 'warning',
  running: 'warning',
  success: 'success',
  failed: 'destructive',
  canceled: 'secondary',
  partial_success: 'warning',
}

const statusKeys: Record<string, string> = {
  pending: 'task.status.pending',
  queued: 'task.status.queued',
  running: 'task.status.running',
  success: 'task.status.success',
  failed: 'task.status.failed',
  canceled: 'task.status.canceled',
  partial_success: 'task.status.partialSuccess',
}

const preparationPhaseKeys: Record<string, string> = {
  workflow: 'task.preparationPhase.workflow',
  python_packages: 'task.preparationPhase.pythonPackages',
  models: 'task.preparationPhase.models',
  custom_nodes: 'task.preparationPhase.customNodes',
  restart_runtime: 'task.preparationPhase.restartRuntime',
  completed: 'task.preparationPhase.completed',
  canceled: 'task.preparationPhase.canceled',
  failed: 'task.preparationPhase.failed',
}

const own = <T,>(table: Record<string, T>, key: string): T | undefined =>
  Object.prototype.hasOwnProperty.call(table, key) ? table[key] : undefined

export function taskStatusVariant(status: string): StatusBadgeVariant {
  return own(statusVariants, status) ?? 'secondary'
}

export function taskStatusLabelKey(status: string): string | undefined {
  return own(statusKeys, status)
}

export function executionModeLabelKey(mode: string | null | undefined): string {
  return mode === 'cloud' ? 'task.executionMode.cloud' : 'task.executionMode.local'
}

export function preparationPhaseLabelKey(phase: string | null | undefined): string {
  return (phase && own(preparationPhaseKeys, phase)) || 'task.preparationPhase.idle'
}

// Label of a task status; an unknown status is shown as it is.
export function useTaskStatusLabels(): (status: string) => string {
  const { t } = useTranslation()
  return useCallback((status: string) => {
    const key = taskStatusLabelKey(status)
    return key ? t(key) : status
  }, [t])
}

export function useExecutionModeLabel(): (mode: string | null | undefined) => string {
  const { t } = useTranslation()
  return useCallback((mode: string | null | undefined) => t(executionModeLabelKey(mode)), [t])
}

export function usePreparationPhaseLabel(): (phase: string | null | undefined) => string {
  const { t } = useTranslation()
  return useCallback((phase: string | null | undefined) => t(preparationPhaseLabelKey(phase)), [t])
}
