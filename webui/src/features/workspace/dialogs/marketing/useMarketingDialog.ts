// The state of a marketing dialog (content or ad, told apart by its record):
// the asset types from the cloud, one prompt and optional reference per
// chosen type, the selects and the submission.
import { useCallback, useEffect, useState } from 'react'
import { useTranslation } from 'react-i18next'
import { toast } from 'sonner'
import { optionLabel } from '../../../../shared/features/vocabulary'
import { ipc } from '../../../../shared/ipc'
import type { ProductDefinition } from '../../../../shared/ipc/types'
import { balanceOf, effectivePicture, promptLanguageName, tokenOf } from '../kit/frameState'
import {
  marketingCaption,
  marketingChecks,
  marketingInitialRatio,
  marketingPlatform,
  marketingPoints,
  marketingRatioFallback,
  marketingReadinessKeys,
  marketingTaskInput,
  marketingType,
  pickMarketingPrompt,
  texts,
  withOneRetry,
  type MarketingDialogRecord,
} from './marketing'
import { useSelection } from '../kit/aiPlan'
import { useDefinitionSelect } from '../kit/definitionSelect'
import { useExtraPictures } from '../kit/extraPictures'
import { useProductOptions } from '../kit/productOptions'
import { keepKeys, useItemGroupSubmit, useItemPrompts, type ItemDialogProps } from '../kit/useItemGroup'

export interface MarketingDialogProps extends ItemDialogProps {
  marketingAdDefinition: ProductDefinition | null
}

const batchTexts = {
  allKey: 'productWorkspace.shared.materialPromptsGenerated',
  oneKey: texts.promptGenerated,
  someFailedKey: 'productWorkspace.shared.materialPromptsPartialFailed',
  failedParam: 'types',
}

export function useMarketingDialog(record: MarketingDialogRecord, p: MarketingDialogProps) {
  const { t, i18n } = useTranslation()
  const definition = p.marketingAdDefinition
  const picture = effectivePicture(p.baseImagePathOverride, p.product.baseImagePath)
  const token = tokenOf(p.session)
  const balance = balanceOf(p.session)

  const list = useProductOptions(p.open, token, record.optionKey, i18n.language, p.product.id)
  const selection = useSelection(list.options)
  const prompts = useItemPrompts(selection.ordered)
  const [references, setReferences] = useState<Record<string, string>>({})
  const extras = useExtraPictures()
  const [platformChoice, setPlatformChoice] = useState(record.defaultPlatform)
  const platform = marketingPlatform(record, platformChoice)
  const model = useDefinitionSelect(definition, 'model_key')
  const language = useDefinitionSelect(definition, 'generation_language')
  const ratio = useDefinitionSelect(definition, 'aspect_ratio', marketingRatioFallback)
  const group = useItemGroupSubmit({
    productType: marketingType,
    checks: marketingChecks,
    readinessKeys: marketingReadinessKeys,
    successKey: record.successKey,
  })

  const { ordered } = selection
  useEffect(() => setReferences((map) => keepKeys(map, ordered)), [ordered])

  const { reset: resetSelection } = selection
  const { reset: resetPrompts } = prompts
  const { reset: resetExtras } = extras
  const { setChoice: setRatioChoice } = ratio
  useEffect(() => {
    if (!p.open) return
    resetSelection()
    resetPrompts()
    resetExtras()
    setReferences({})
    setPlatformChoice(record.defaultPlatform)
    setRatioChoice(marketingInitialRatio)
  }, [p.open, p.product.id, record.defaultPlatform, resetSelection, resetPrompts, resetExtras, setRatioChoice])

  const setReference = useCallback((type: string, path: string) => {
    setReferences((map) => {
      const next = { ...map }
      if (path.trim()) next[type] = path
      else delete next[type]
      return next
    })
  }, [])

  const choices = { model: model.value, language: language.value, ratio: ratio.value }
  const per = marketingPoints(p.pointsRules, choices)
  const labelOf = (value: string) => optionLabel(value, list.options)
  const rows = ordered.map((value) => ({ value, label: labelOf(value) }))

  const request = (type: string) =>
    withOneRetry(async () => {
      const reference = (references[type] ?? '').trim()
      const answer = await ipc.generateProductSetPrompts({
        accessToken: token,
        platform,
        productName: p.product.name,
        sellingPoints: p.product.sellingPoints,
        productImagePath: picture,
        extraProductImagePaths: extras.paths,
        referenceImagePaths: reference ? [reference] : [],
        mainImageTypes: [type],
        detailImageTypes: [],
        detailStructuredLayout: undefined,
        amazonAPlusModuleRules: undefined,
        marketingContentTypeRules: record.ruleFlag === 'marketingContentTypeRules' ? true : undefined,
        marketingAdPlatformTypeRules: record.ruleFlag === 'marketingAdPlatformTypeRules' ? true : undefined,
        generationLanguage: language.value,
        promptLanguage: promptLanguageName(i18n.language),
      })
      return pickMarketingPrompt(answer, type)
    })

  const generate = (items: { value: string; label: string }[], row?: string) => {
    if (!token) return void toast.error(t('productWorkspace.shared.loginRequiredPrompt'))
    if (!picture) return void toast.error(t('productWorkspace.shared.missingProductImage'))
    return prompts.generate(items, request, batchTexts, row)
  }
  const generateAll = () => {
    if (rows.length === 0) return void toast.error(t(texts.nothingToPrompt))
    return generate(rows)
  }
  const generateRow = (value: string) => generate([{ value, label: labelOf(value) }], value)

  const submit = () =>
    group.submit({
      context: {
        token,
        definitionLoaded: definition !== null,
        complete: prompts.complete,
        picture,
        count: rows.length,
        per,
        balance,
      },
      inputs: () =>
        rows.map((row) =>
          marketingTaskInput({
            ...choices,
            record,
            t,
            picture,
            label: row.label,
            prompt: prompts.prompts[row.value] ?? '',
            reference: references[row.value] ?? '',
            productDirPath: p.product.productDirPath,
            extraPaths: extras.paths,
          }),
        ),
      captionOf: (index) => marketingCaption(t, rows[index]?.label ?? '', index),
      onTasksCreated: p.onTasksCreated,
    })

  return {
    picture,
    token,
    list,
    selection,
    rows,
    prompts,
    references,
    setReference,
    extras,
    platform,
    setPlatformChoice,
    model,
    language,
    ratio,
    estimate: per * rows.length,
    canGenerateAll: rows.length > 0 && token !== '' && !prompts.busy,
    canSubmit: token !== '' && prompts.complete && definition !== null && !group.submitting,
    submitting: group.submitting,
    generateAll,
    generateRow,
    submit,
  }
}
