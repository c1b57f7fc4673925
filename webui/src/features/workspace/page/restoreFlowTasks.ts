// The video-flow tasks of a product that the reopened page watches again: the
// precise analysis and the viral replica's storyboard-to-video of its folder,
// still unfinished or finished without an output yet.
import type { Task } from '../../../shared/ipc/types'
import { isViralVideoReplicaName, videoFeatureLabel } from '../../../shared/features/vocabulary'
import { taskPrimaryOutputPath } from '../../../shared/tasks/taskRecords'
import { normalizeFolder } from '../../pipeline/pipelineInput'
import type { WatchItem } from '../taskCompletionWatcher'

type Translate = (key: string) => string

export const preciseAnalysisType = 'cloud.video_product_replace_precise_analysis'
export const storyboardToVideoType = 'cloud.storyboard_to_video'

const unfinished = new Set(['pending', 'queued', 'running'])

const inputText = (task: Task, key: string) => {
  const value = task.input && typeof task.input === 'object' ? (task.input as Record<string, unknown>)[key] : undefined
  return typeof value === 'string' ? value : ''
}

function stillWaiting(task: Task): boolean {
  return unfinished.has(task.status) || (task.status === 'success' && !taskPrimaryOutputPath(task))
}

export function restoredFlowTasks(tasks: readonly Task[], productDir: string, t: Translate): WatchItem[] {
  const folder = normalizeFolder(productDir)
  if (!folder) return []
  const found: WatchItem[] = []
  for (const task of tasks) {
    const outputDir = inputText(task, 'output_dir')
    if (!outputDir.trim() || normalizeFolder(outputDir) !== folder || !stillWaiting(task)) continue
    const baseName = inputText(task, 'custom_base_name')
    if (task.productType === preciseAnalysisType) {
      found.push({
        childTaskId: task.id,
        typeLabel: videoFeatureLabel(baseName, t) ?? t('productWorkspace.features.videoProductPreciseReplace'),
      })
    } else if (task.productType === storyboardToVideoType && isViralVideoReplicaName(baseName)) {
      found.push({ childTaskId: task.id, typeLabel: t('productWorkspace.features.viralVideoReplica') })
    }
  }
  return found
}
