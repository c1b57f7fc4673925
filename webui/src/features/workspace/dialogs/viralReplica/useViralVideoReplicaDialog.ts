// The viral video replica dialog's state: reset on opening, on a product
// change and on a new preselected video (the model library is read again);
// the character, the selects of both steps, the storyboard script and the
// hand-over of the choices to the page's flow.
import { useCallback, useState } from 'react'
import { useTranslation } from 'react-i18next'
import { toast } from 'sonner'
import { ipc } from '../../../../shared/ipc'
import type { ProductDefinition } from '../../../../shared/ipc/types'
import { balanceOf, effectivePicture, promptLanguageName, tokenOf } from '../kit/frameState'
import { noPictureChoice, useLibraryPictures, type PictureChoice } from '../kit/libraryPicture/libraryPicture'
import { errorMessageOf, firstSubmitProblem, problemText } from '../kit/submitSteps'
import { useDefinitionSelect } from '../kit/definitionSelect'
import { useSubmission } from '../kit/submission'
import { useSourceVideoForm } from '../kit/video/useSourceVideoForm'
import { readCheckedVideo } from '../kit/video/useVideoProbe'
import { newBaseNameUuid, storedChoice, type SourceVideoDialogProps } from '../kit/video/videoFrame'
import {
  needsVideoCheck,
  texts,
  viralCheckOrder,
  viralChecks,
  viralDurationSeconds,
  viralPoints,
  viralPromptCheckOrder,
  viralPromptChecks,
  type ViralContext,
  type ViralReplicaFlowRequest,
} from './viralReplica'

export interface ViralVideoReplicaDialogProps extends SourceVideoDialogProps {
  initialReferenceVideoPath?: string | null
  videoScriptStoryboardDefinition: ProductDefinition | null
  storyboardToVideoDefinition: ProductDefinition | null
  flowBusy: boolean
  onStartFlow: (request: ViralReplicaFlowRequest) => Promise<void>
}

const noopCheck = async () => undefined

export function useViralVideoReplicaDialog(p: ViralVideoReplicaDialogProps) {
  const { t, i18n } = useTranslation()
  const picture = effectivePicture(p.baseImagePathOverride, p.product.baseImagePath)
  const token = tokenOf(p.session)
  const balance = balanceOf(p.session)
  const videoDefinition = p.storyboardToVideoDefinition

  const [search, setSearch] = useState('')
  const [character, setCharacter] = useState<PictureChoice>(noPictureChoice)
  const [preview, setPreview] = useState('')
  const [script, setScript] = useState('')
  const [generating, setGenerating] = useState(false)
  const storyboardModel = useDefinitionSelect(p.videoScriptStoryboardDefinition, 'model_key')
  const videoModel = useDefinitionSelect(videoDefinition, 'model_key')
  const videoModelKey = storedChoice(videoModel)
  const resolutionSelect = useDefinitionSelect(videoDefinition, 'resolution', undefined, videoModel.value)
  const ratioSelect = useDefinitionSelect(videoDefinition, 'ratio', undefined, videoModel.value)
  const durationSelect = useDefinitionSelect(videoDefinition, 'duration', undefined, videoModel.value)
  const form = useSourceVideoForm(
    p.open,
    p.product.id,
    p.initialReferenceVideoPath,
    [storyboardModel, videoModel, resolutionSelect, ratioSelect, durationSelect],
    () => {
      setSearch('')
      setCharacter(noPictureChoice)
      setPreview('')
      setScript('')
      setGenerating(false)
    },
  )
  const { video, details } = form
  const resetKey = `${p.product.id}\n${(p.initialReferenceVideoPath ?? '').trim()}`
  // A new loader on every reset, so that the library is read again.
  // eslint-disable-next-line react-hooks/exhaustive-deps
  const loadModels = useCallback(() => ipc.listModelLibraryItems(), [resetKey])
  const library = useLibraryPictures(p.open, loadModels, 'productWorkspace.shared.loadModelsFailed')

  const storyboardModelKey = storedChoice(storyboardModel)
  const resolution = storedChoice(resolutionSelect)
  const ratio = ratioSelect.value
  const seconds = viralDurationSeconds(storedChoice(durationSelect), videoModelKey)
  const points = viralPoints(p.pointsRules, storyboardModelKey, videoModelKey, seconds, resolution)
  const characterPath = character.picture.trim()
  const context: ViralContext = {
    token,
    definitionsLoaded: p.videoScriptStoryboardDefinition !== null && videoDefinition !== null,
    picture,
    video,
    script,
  }

  // A local video must be 2–15 s long with a short side of 480–720 px.
  const videoProblem = async () => {
    if (!needsVideoCheck(video)) return undefined
    const read = await readCheckedVideo(video.trim())
    return 'problem' in read ? read.problem : undefined
  }

  const generatePrompt = async () => {
    const problem = (await firstSubmitProblem(viralPromptChecks, viralPromptCheckOrder, context, noopCheck)) ?? (await videoProblem())
    if (problem) return void toast.error(problemText(problem, t))
    setGenerating(true)
    try {
      const answer = await ipc.generateViralVideoReplicaStoryboardPrompt({
        accessToken: token,
        referenceVideoPath: video.trim(),
        baseImagePath: picture,
        extraProductImagePaths: [...details.paths],
        characterImagePath: characterPath || null,
        durationSeconds: seconds,
        productName: p.product.name,
        sellingPoints: p.product.sellingPoints,
        promptLanguage: promptLanguageName(i18n.language),
      })
      const prompt = typeof answer?.prompt === 'string' ? answer.prompt.trim() : ''
      if (!prompt) return void toast.error(t(texts.noStoryboard))
      setScript(prompt)
      toast.success(t('productWorkspace.shared.storyboardScriptGenerated'))
    } catch (error) {
      toast.error(errorMessageOf(error, t('productWorkspace.shared.promptGenFailed')))
    } finally {
      setGenerating(false)
    }
  }

  const { submitting, submit } = useSubmission({
    problem: async () => {
      const problem = (await firstSubmitProblem(viralChecks, viralCheckOrder, context, noopCheck)) ?? (await videoProblem())
      if (problem) return problem
      return points > balance ? { key: 'productWorkspace.shared.insufficientPoints', params: { cost: points, balance } } : undefined
    },
    create: () =>
      p.onStartFlow({
        effectiveBaseImagePath: picture,
        detailPaths: [...details.paths],
        videoPath: video.trim(),
        characterReferencePath: characterPath || null,
        storyboardModelKey,
        mergedStoryboardScriptPrompt: script.trim(),
        videoModelKey,
        resolution,
        ratio,
        durationSeconds: seconds,
        uuidBaseName: newBaseNameUuid(),
      }),
    failureKey: texts.pipelineCreateFailed,
  })

  return {
    picture,
    token,
    form,
    search,
    setSearch,
    character,
    setCharacter,
    preview,
    setPreview,
    library,
    script,
    setScript,
    generating,
    generatePrompt,
    storyboardModel,
    videoModel,
    resolutionSelect,
    ratioSelect,
    durationSelect,
    points,
    canGeneratePrompt: !p.flowBusy && !generating,
    canSubmit: !p.flowBusy && script.trim() !== '',
    submitting,
    submit,
  }
}
