// The workspace page's chained video flows: the precise product replacement
// (frame strip, storyboard script, pre-analysis task, then the precise task)
// and the viral replica (storyboard task, then storyboard-to-video). Each
// outlives its dialog and throws its failure to the dialog that started it.
import { useCallback, useEffect, useRef, useState } from 'react'
import { useTranslation } from 'react-i18next'
import { toast } from 'sonner'
import { localizePreparationMessage } from '../../../shared/i18n/backendMessages'
import { ipc } from '../../../shared/ipc'
import type { Task } from '../../../shared/ipc/types'
import { tmpDirFor } from '../../../shared/media/mediaFiles'
import { ensureLocalVideo, storyboardFileFor } from '../../../shared/media/video'
import type { CanvasFrame, TasksCreated } from '../../../shared/tasks/tasksCreated'
import { taskPrimaryOutputPath } from '../../../shared/tasks/taskRecords'
import { createPreciseAnalysisTask, waitForTerminalTask } from '../../pipeline'
import { isTerminalStatus } from '../../pipeline/pipelineInput'
import { tokenOf, type FrameSession } from '../dialogs/kit/frameState'
import type { PrecisePipelineRequest } from '../dialogs/preciseReplace/VideoPreciseReplaceDialog'
import type { ViralReplicaFlowRequest } from '../dialogs/viralReplica/ViralVideoReplicaDialog'
import type { WorkspaceProduct } from '../workspaceProduct'
import {
  flowProductTypes,
  preAnalysisInput,
  storyboardInput,
  storyboardPollMs,
  storyboardSeconds,
  storyboardToVideoInput,
  unfinishedMessage,
} from './videoFlowSteps'

export interface WorkspaceVideoFlowsOptions {
  product: WorkspaceProduct | null
  session: FrameSession | null | undefined
  onTasksCreated: (created: TasksCreated) => void
  getPlaceholderFrame: () => CanvasFrame | null
  // The flow created its final task for the product still shown: its dialog
  // closes and forgets what it was opened with.
  onPreciseStarted?: () => void
  onViralStarted?: () => void
}

const pause = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms))

const labelKeys = {
  precise: 'productWorkspace.features.videoProductPreciseReplace',
  viral: 'productWorkspace.features.viralVideoReplica',
}

async function ensureReady(productType: string, notReady: string): Promise<void> {
  const status = await ipc.getProductPreparationStatus(productType, false)
  if (status?.status === 'ready') return
  const message = typeof status?.message === 'string' ? localizePreparationMessage(status.message).trim() : ''
  throw new Error(message || notReady)
}

async function waitForStoryboard(taskId: string): Promise<Task> {
  for (;;) {
    await ipc.syncCloudTasks()
    const task = await ipc.getTask(taskId)
    if (task && isTerminalStatus(task.status)) return task
    await pause(storyboardPollMs)
  }
}

export function useWorkspaceVideoFlows(options: WorkspaceVideoFlowsOptions) {
  const { t } = useTranslation()
  const [preciseBusy, setPreciseBusy] = useState(false)
  const [viralBusy, setViralBusy] = useState(false)
  const latest = useRef(options)
  useEffect(() => {
    latest.current = options
  })

  // What a flow needs at its start, and the check at its end that the page
  // still shows that product (a task of another product gets no placeholder
  // here; the reopened product finds it among its tasks).
  const begin = useCallback(() => {
    const { product, session } = latest.current
    const token = tokenOf(session)
    if (!token) throw new Error(t('productWorkspace.editTasks.signInBeforeSubmitting'))
    if (!product) throw new Error(t('productWorkspace.videoFlows.invalidProduct'))
    const productDir = product.productDirPath.trim()
    return { token, productDir, stillShown: () => latest.current.product?.id === product.id }
  }, [t])

  const report = useCallback((taskId: string, label: string) => {
    const { onTasksCreated, getPlaceholderFrame } = latest.current
    onTasksCreated({ rootTaskId: taskId, children: [{ taskId, typeLabel: label }], placeholderFrame: getPlaceholderFrame() })
  }, [])

  const runPrecisePipeline = useCallback(
    async (request: PrecisePipelineRequest) => {
      setPreciseBusy(true)
      try {
        const { token, productDir, stillShown } = begin()
        await ensureReady(flowProductTypes.preAnalysis, t('productWorkspace.videoFlows.preAnalysisNotReady'))
        await ensureReady(flowProductTypes.preciseAnalysis, t('productWorkspace.videoFlows.preciseNotReady'))
        const stagingDir = tmpDirFor(productDir)
        const localVideo = await ensureLocalVideo(request.videoPath, (url, name) => ipc.downloadInspirationMedia(url, name))
        const strip = await ipc.buildVideoFrameStripPng(localVideo, productDir)
        const reply = await ipc.generateVideoProductReplaceStoryboardScript({
          accessToken: token,
          referenceVideoPath: localVideo,
          durationSeconds: storyboardSeconds(request, strip),
          replaceSubjectName: request.replaceSubjectName,
        })
        const script = typeof reply?.prompt === 'string' ? reply.prompt.trim() : ''
        if (!script) throw new Error(t('productWorkspace.videoFlows.storyboardScriptFailed'))
        const scriptPath = storyboardFileFor(strip.compositeAbsolutePath)
        await ipc.saveTextFile(scriptPath, script)
        const input = preAnalysisInput(request, { strip, stagingDir, productDir, localVideo, script, scriptPath })
        const preTask = await ipc.createTask(flowProductTypes.preAnalysis, input, token)
        const ended = await waitForTerminalTask(preTask.id)
        const problem = unfinishedMessage(ended, {
          canceled: t('productWorkspace.videoFlows.taskCanceled'),
          fallback: t('productWorkspace.videoFlows.preAnalysisIncomplete'),
        })
        if (problem) throw new Error(problem)
        const { preciseTaskId } = await createPreciseAnalysisTask(ended, token)
        toast.success(t('productWorkspace.videoFlows.preciseStarted'))
        if (!stillShown()) return
        report(preciseTaskId, t(labelKeys.precise))
        latest.current.onPreciseStarted?.()
      } finally {
        setPreciseBusy(false)
      }
    },
    [begin, report, t],
  )

  const startViralFlow = useCallback(
    async (request: ViralReplicaFlowRequest) => {
      setViralBusy(true)
      try {
        const { token, productDir, stillShown } = begin()
        await ensureReady(flowProductTypes.storyboard, t('productWorkspace.videoFlows.storyboardNotReady'))
        await ensureReady(flowProductTypes.storyboardToVideo, t('productWorkspace.videoFlows.storyboardToVideoNotReady'))
        const storyboard = await ipc.createTask(flowProductTypes.storyboard, storyboardInput(request, tmpDirFor(productDir)), token)
        const ended = await waitForStoryboard(storyboard.id)
        const problem = unfinishedMessage(ended, {
          canceled: t('productWorkspace.videoFlows.taskCanceled'),
          fallback: t('productWorkspace.videoFlows.storyboardIncomplete'),
        })
        if (problem) throw new Error(problem)
        const storyboardFile = taskPrimaryOutputPath(ended)
        if (!storyboardFile) throw new Error(t('productWorkspace.videoFlows.storyboardOutputMissing'))
        const label = t(labelKeys.viral)
        const input = storyboardToVideoInput(request, storyboardFile, productDir, label)
        const video = await ipc.createTask(flowProductTypes.storyboardToVideo, input, token)
        toast.success(t('productWorkspace.videoFlows.viralCreated'))
        if (!stillShown()) return
        report(video.id, label)
        latest.current.onViralStarted?.()
      } finally {
        setViralBusy(false)
      }
    },
    [begin, report, t],
  )

  return { preciseBusy, viralBusy, runPrecisePipeline, startViralFlow }
}

export type WorkspaceVideoFlows = ReturnType<typeof useWorkspaceVideoFlows>
