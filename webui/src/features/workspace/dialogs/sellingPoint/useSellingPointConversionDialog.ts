// The selling-point conversion dialog's state: the product's selling points
// and the chosen ones, one prompt each, the selects and the submission.
import { useEffect, useMemo, useState } from 'react'
import { useTranslation } from 'react-i18next'
import { toast } from 'sonner'
import { splitSellingPoints } from '../../../../shared/features/vocabulary'
import { optionsForField } from '../../../../shared/forms/taskFormState'
import { ipc } from '../../../../shared/ipc'
import type { ProductDefinition } from '../../../../shared/ipc/types'
import { balanceOf, effectivePicture, promptLanguageName, tokenOf } from '../kit/frameState'
import {
  fallbackRatioOptions,
  sellingPlatformOptions,
  sellingPointCaption,
  sellingPointChecks,
  sellingPointPoints,
  sellingPointRatio,
  sellingPointReadinessKeys,
  sellingPointTaskInput,
  sellingPointType,
  texts,
} from './sellingPoint'
import { useSelection } from '../kit/aiPlan'
import { useDefinitionSelect } from '../kit/definitionSelect'
import { useExtraPictures } from '../kit/extraPictures'
import { useItemGroupSubmit, useItemPrompts, type ItemDialogProps } from '../kit/useItemGroup'

export interface SellingPointConversionDialogProps extends ItemDialogProps {
  sellingPointConversionDefinition: ProductDefinition | null
}

const batchTexts = {
  allKey: 'productWorkspace.shared.sellingPointPromptsGenerated',
  oneKey: texts.promptsGenerated,
  someFailedKey: 'productWorkspace.shared.sellingPointPromptsPartialFailed',
  failedParam: 'points',
}
const rowTexts = { ...batchTexts, oneKey: texts.promptGenerated }
const sellingPointGroupTask = {
  productType: sellingPointType,
  checks: sellingPointChecks,
  readinessKeys: sellingPointReadinessKeys,
  successKey: 'productWorkspace.shared.sellingPointTasksCreated',
}

export function useSellingPointConversionDialog(p: SellingPointConversionDialogProps) {
  const { t, i18n } = useTranslation()
  const definition = p.sellingPointConversionDefinition
  const picture = effectivePicture(p.baseImagePathOverride, p.product.baseImagePath)
  const token = tokenOf(p.session)
  const balance = balanceOf(p.session)

  const points = useMemo(() => splitSellingPoints(p.product.sellingPoints), [p.product.sellingPoints])
  // A selling point is known by its position in the list.
  const candidates = useMemo(() => points.map((text, index) => ({ value: String(index), label: text })), [points])
  const selection = useSelection(candidates)
  const prompts = useItemPrompts(selection.ordered)
  const extras = useExtraPictures()
  const platform = useDefinitionSelect(definition, 'platform_id', sellingPlatformOptions)
  const model = useDefinitionSelect(definition, 'model_key')
  const language = useDefinitionSelect(definition, 'generation_language')
  const [ratioChoice, setRatioChoice] = useState('1:1')
  const definitionRatios = useMemo(() => (definition ? optionsForField(definition, 'aspect_ratio') : []), [definition])
  const ratioOptions = definitionRatios.length > 0 ? definitionRatios : fallbackRatioOptions
  const ratio = sellingPointRatio(definitionRatios, ratioChoice)
  const group = useItemGroupSubmit(sellingPointGroupTask)

  const { reset: resetSelection } = selection
  const { reset: resetPrompts } = prompts
  const { reset: resetExtras } = extras
  const { setChoice: setPlatformChoice } = platform
  useEffect(() => {
    if (!p.open) return
    resetSelection()
    resetPrompts()
    resetExtras()
    setRatioChoice('1:1')
    setPlatformChoice('')
  }, [p.open, p.product.id, resetSelection, resetPrompts, resetExtras, setPlatformChoice])

  const choices = { model: model.value, platform: platform.value || 'taobao', language: language.value, ratio }
  const per = sellingPointPoints(p.pointsRules, choices)
  const count = selection.ordered.length
  const rows = selection.ordered.map((value) => {
    const text = points[Number(value)] ?? ''
    return { value, text, caption: sellingPointCaption(text, Number(value)) }
  })

  const request = (text: string) => async () => {
    const answer = await ipc.generateSellingPointConversionPrompt({
      accessToken: token,
      baseImagePath: picture,
      extraProductImagePaths: extras.paths,
      platformId: choices.platform,
      generationLanguage: choices.language,
      aspectRatio: choices.ratio,
      productName: p.product.name,
      targetSellingPoint: text,
      promptLanguage: promptLanguageName(i18n.language),
    })
    return typeof answer?.prompt === 'string' ? answer.prompt : ''
  }
  const textOf = (value: string) => points[Number(value)] ?? ''

  const generateAll = () => {
    if (count === 0) return void toast.error(t('productWorkspace.shared.selectAtLeastOneSellingPoint'))
    if (!token) return void toast.error(t('productWorkspace.shared.loginRequiredPrompt'))
    if (!picture) return void toast.error(t('productWorkspace.shared.missingProductImage'))
    const items = rows.map((row) => ({ value: row.value, label: row.caption }))
    return prompts.generate(items, (value) => request(textOf(value))(), batchTexts)
  }

  const generateRow = (value: string) => {
    if (!token) return void toast.error(t('productWorkspace.shared.loginRequiredPrompt'))
    if (!picture) return void toast.error(t('productWorkspace.shared.missingProductImage'))
    const text = textOf(value).trim()
    if (!text) return void toast.error(t('productWorkspace.shared.sellingPointEmpty'))
    return prompts.generate([{ value, label: sellingPointCaption(text, Number(value)) }], request(text), rowTexts, value)
  }

  const submit = () =>
    group.submit({
      context: {
        token,
        definitionLoaded: definition !== null,
        complete: prompts.complete,
        picture,
        count,
        per,
        balance,
      },
      inputs: () =>
        rows.map((row) =>
          sellingPointTaskInput({
            ...choices,
            picture,
            sellingPoint: row.text,
            prompt: prompts.prompts[row.value] ?? '',
            productDirPath: p.product.productDirPath,
            extraPaths: extras.paths,
          }),
        ),
      captionOf: (index) => rows[index]?.caption ?? '',
      onTasksCreated: p.onTasksCreated,
    })

  return {
    picture,
    token,
    points,
    candidates,
    selection,
    rows,
    prompts,
    extras,
    platform,
    model,
    language,
    ratio,
    ratioOptions,
    setRatioChoice,
    estimate: per * count,
    canGenerateAll: count > 0 && points.length > 0 && token !== '' && !prompts.busy,
    canSubmit: token !== '' && prompts.complete && definition !== null && picture !== '' && !group.submitting,
    submitting: group.submitting,
    generateAll,
    generateRow,
    submit,
  }
}
