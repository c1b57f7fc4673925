// A video in which a host presents the product: the host's look, the video
// settings, up to three detail pictures and an optional extra prompt; the
// settings of the product video body. Every choice, the detail pictures and
// the extra prompt are cleared on opening (and when the product changes
// while open), the duration back at the definition's default.
import { useCallback, useEffect, useRef } from 'react'
import { useTranslation } from 'react-i18next'
import { toast } from 'sonner'
import { choiceLabel } from '../../../../shared/features/videoSettings'
import { ipc } from '../../../../shared/ipc'
import type { ProductDefinition } from '../../../../shared/ipc/types'
import type { WorkspaceProduct } from '../../workspaceProduct'
import { useDefinitionSelect } from '../kit/definitionSelect'
import { DefinitionSelect, ExtraPictures, FrameSelect } from '../kit/FeatureDialogFrame'
import { firstSubmitProblem, readinessProblem, safeFileStem } from '../kit/submitSteps'
import { ProductVideoDialog } from './ProductVideoDialog'
import { required } from './PromptSection'
import {
  appendDetailPictures,
  defaultDurationText,
  spokenCheckOrder,
  spokenChecks,
  spokenReadinessKeys,
  spokenTaskInput,
  spokenVideoSeconds,
  spokenVideoType,
  texts,
} from './spokenVideo'
import { sharedSubmitContext, useListState, type ProductVideoDialogProps, type ProductVideoSettings } from './useProductVideoDialog'

export interface SpokenCommerceVideoDialogProps extends Omit<ProductVideoDialogProps, 'definition'> {
  productDefinition: ProductDefinition | null
}

const labelKey = 'productWorkspace.features.spokenCommerceVideo'

function useSpokenVideoForm(p: ProductVideoDialogProps) {
  const { t } = useTranslation()
  const definition = p.definition
  const [details, setDetails, detailsNow] = useListState()

  const model = useDefinitionSelect(definition, 'model_key')
  const gender = useDefinitionSelect(definition, 'model_gender')
  const skin = useDefinitionSelect(definition, 'model_skin_tone')
  const age = useDefinitionSelect(definition, 'model_age_stage')
  const race = useDefinitionSelect(definition, 'model_race')
  const language = useDefinitionSelect(definition, 'generation_language')
  const resolution = useDefinitionSelect(definition, 'resolution', undefined, model.value)
  const ratio = useDefinitionSelect(definition, 'ratio')
  const duration = useDefinitionSelect(definition, 'duration', undefined, model.value)
  const defaultDuration = defaultDurationText(definition)
  const durationChoice = duration.options.length > 0 ? duration.value : defaultDuration

  const selects = [model, gender, skin, age, race, language, resolution, ratio]
  const resetters = selects.map((select) => select.setChoice)
  const { setChoice: setDurationChoice } = duration
  const reset = useRef({ resetters, setDurationChoice, defaultDuration })
  reset.current = { resetters, setDurationChoice, defaultDuration }
  useEffect(() => {
    if (!p.open) return
    setDetails([])
    for (const clear of reset.current.resetters) clear('')
    reset.current.setDurationChoice(reset.current.defaultDuration)
  }, [p.open, p.product.id, setDetails])

  const addDetails = useCallback(
    (picked: string[]) => {
      const next = appendDetailPictures(detailsNow.current, picked)
      setDetails(next.paths)
      if (next.overflow) toast.warning(t('productWorkspace.shared.extraImagesMax', { max: 3 }))
    },
    [detailsNow, setDetails, t],
  )
  const removeDetail = useCallback((path: string) => setDetails(detailsNow.current.filter((entry) => entry !== path)), [detailsNow, setDetails])

  const unspecified = t('productWorkspace.shared.unspecified')
  return {
    details,
    addDetails,
    removeDetail,
    model,
    hostSelects: [
      { heading: 'productWorkspace.shared.hostGender', select: gender },
      { heading: 'productWorkspace.shared.hostSkinTone', select: skin },
      { heading: 'productWorkspace.shared.ageStage', select: age },
      { heading: 'productWorkspace.shared.hostEthnicity', select: race },
    ],
    hostLabels: [gender, skin, age, race].map((select) => choiceLabel(select.options, select.value, unspecified)),
    hosts: { model_gender: gender.value, model_skin_tone: skin.value, model_age_stage: age.value, model_race: race.value },
    language,
    resolution,
    ratio,
    duration,
    seconds: spokenVideoSeconds(durationChoice, defaultDuration, model.value),
  }
}

type SpokenVideoForm = ReturnType<typeof useSpokenVideoForm>

function SpokenVideoSelects({ form }: { form: SpokenVideoForm }) {
  const { t } = useTranslation()
  const select = t('productWorkspace.shared.select')
  const noOptions = t('productWorkspace.shared.noOptions')
  return (
    <>
      <div className="feature-dialog-row video-dialog-wrap">
        {form.hostSelects.map(({ heading, select: host }) => (
          <DefinitionSelect
            key={heading}
            heading={required(t(heading))}
            options={host.options}
            value={host.value}
            placeholder={select}
            emptyPlaceholder={noOptions}
            onChange={host.setChoice}
          />
        ))}
      </div>
      <div className="feature-dialog-row video-dialog-wrap">
        <FrameSelect kind="language" heading={t('productWorkspace.shared.videoLanguage')} select={form.language} />
        <DefinitionSelect
          heading={required(t('productWorkspace.shared.videoModel'))}
          options={form.model.options}
          value={form.model.value}
          placeholder={t('productWorkspace.shared.selectModel')}
          emptyPlaceholder={t('productWorkspace.shared.noModels')}
          onChange={form.model.setChoice}
        />
        <DefinitionSelect
          heading={required(t('productWorkspace.shared.videoResolution'))}
          options={form.resolution.options}
          value={form.resolution.value}
          placeholder={select}
          emptyPlaceholder={noOptions}
          onChange={form.resolution.setChoice}
        />
        <DefinitionSelect
          heading={required(t('productWorkspace.shared.aspectRatio'))}
          options={form.ratio.options}
          value={form.ratio.value}
          placeholder={select}
          emptyPlaceholder={noOptions}
          onChange={form.ratio.setChoice}
        />
        <DefinitionSelect
          heading={required(t('productWorkspace.shared.videoDurationSec'))}
          options={form.duration.options}
          value={form.duration.value}
          placeholder={t('productWorkspace.shared.selectDuration')}
          emptyPlaceholder={noOptions}
          onChange={form.duration.setChoice}
        />
      </div>
    </>
  )
}

function SpokenVideoPictures({ form, token, product }: { form: SpokenVideoForm; token: string; product: WorkspaceProduct }) {
  return (
    <ExtraPictures
      paths={form.details}
      onAdd={form.addDetails}
      onRemove={form.removeDetail}
      token={token}
      product={product}
      removeLabelKey="productWorkspace.shared.remove"
      addLabelKey="productWorkspace.shared.addDetailImage"
    />
  )
}

const spokenVideoSettings: ProductVideoSettings<SpokenVideoForm> = {
  productType: spokenVideoType,
  useForm: useSpokenVideoForm,
  prompt: {
    texts: {
      emptyKey: 'productWorkspace.shared.invalidPrompt',
      doneKey: 'productWorkspace.shared.spokenPromptGenerated',
      failedKey: 'productWorkspace.shared.promptGenFailed',
    },
    problem: (a) =>
      !a.token
        ? 'productWorkspace.shared.loginRequiredPrompt'
        : !a.picture
          ? 'productWorkspace.shared.missingMainImage'
          : !a.p.definition
            ? texts.configNotLoaded
            : undefined,
    ask: (a, promptLanguage) => {
      const [hostGenderLabel, hostSkinLabel, hostAgeLabel, hostRaceLabel] = a.form.hostLabels
      return ipc.generateSpokenCommerceVideoPrompt({
        accessToken: a.token,
        baseImagePath: a.picture,
        extraProductImagePaths: a.form.details,
        productName: a.p.product.name,
        sellingPoints: a.p.product.sellingPoints,
        generationLanguage: a.form.language.value,
        durationSeconds: a.form.seconds,
        resolution: a.form.resolution.value,
        ratio: a.form.ratio.value,
        hostGenderLabel,
        hostSkinLabel,
        hostAgeLabel,
        hostRaceLabel,
        promptLanguage,
      })
    },
  },
  complete: (a) => a.form.hostSelects.every(({ select }) => select.value !== ''),
  submitProblem: (a) =>
    firstSubmitProblem(spokenChecks, spokenCheckOrder, sharedSubmitContext(a), () => readinessProblem(spokenVideoType, spokenReadinessKeys)),
  baseName: async (_, t) => safeFileStem(t(labelKey), '口播带货视频'),
  taskInput: (a, baseName) =>
    spokenTaskInput({
      picture: a.picture,
      modelKey: a.form.model.value,
      hosts: a.form.hosts,
      productName: a.p.product.name,
      sellingPoints: a.p.product.sellingPoints,
      language: a.form.language.value,
      resolution: a.form.resolution.value,
      ratio: a.form.ratio.value,
      seconds: a.form.seconds,
      productDirPath: a.p.product.productDirPath,
      customBaseName: baseName,
      details: a.form.details,
      extraPrompt: a.prompt,
    }),
  labelKey,
  successKey: texts.taskCreated,
  view: {
    titleKey: 'productWorkspace.shared.spokenCommerceGeneration',
    className: 'spoken-commerce-video-dialog',
    Selects: SpokenVideoSelects,
    Pictures: SpokenVideoPictures,
    promptBox: {
      headingKey: 'productWorkspace.shared.extraPrompt',
      buttonLabelKey: 'productWorkspace.shared.spokenPromptAria',
      rows: 3,
      placeholderKey: 'productWorkspace.shared.spokenPromptPlaceholder',
    },
  },
}

export function SpokenCommerceVideoDialog({ productDefinition, ...props }: SpokenCommerceVideoDialogProps) {
  return <ProductVideoDialog {...props} definition={productDefinition} settings={spokenVideoSettings} />
}
