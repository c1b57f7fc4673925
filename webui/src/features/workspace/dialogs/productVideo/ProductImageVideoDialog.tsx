// A short product video from the product picture, an optional first frame,
// extra pictures and a shot-by-shot script: the settings of the product video
// body. Pictures, shots, script, resolution and duration are cleared on every
// opening (and when the product changes while open); model, language, ratio,
// narration and subtitles are kept.
import { useCallback, useEffect, useMemo, useRef, useState, type ComponentProps } from 'react'
import { useTranslation } from 'react-i18next'
import { toast } from 'sonner'
import { mainVideoDesiredPath } from '../../../../shared/features/videoSettings'
import type { FormOption } from '../../../../shared/forms/taskFormState'
import { ipc } from '../../../../shared/ipc'
import type { ProductDefinition } from '../../../../shared/ipc/types'
import { fileNameOf, fileStem } from '../../../../shared/media/mediaFiles'
import type { WorkspaceProduct } from '../../workspaceProduct'
import { useDefinitionSelect } from '../kit/definitionSelect'
import { CandidateChecklist, DefinitionSelect, ExtraPictures, FrameSelect } from '../kit/FeatureDialogFrame'
import { tokenOf } from '../kit/frameState'
import { useCategoryGroups, useProductOptions } from '../kit/productOptions'
import { firstSubmitProblem, readinessProblem, safeFileStem } from '../kit/submitSteps'
import {
  appendMainVideoExtras,
  choiceIsOn,
  extraPictureLimit,
  extrasWithFirstFrame,
  mainVideoCheckOrder,
  mainVideoChecks,
  mainVideoDefaultDuration,
  mainVideoOptionKey,
  mainVideoReadinessKeys,
  mainVideoSeconds,
  mainVideoTaskInput,
  mainVideoType,
  shotOrder,
  shotOrderLine,
  texts,
  type PictureChange,
} from './mainVideo'
import { ProductVideoDialog } from './ProductVideoDialog'
import { required } from './PromptSection'
import {
  sharedSubmitContext,
  useListState,
  type ProductVideoDialogProps,
  type ProductVideoSettings,
  type VideoAttempt,
} from './useProductVideoDialog'

export interface ProductImageVideoDialogProps extends Omit<ProductVideoDialogProps, 'definition'> {
  productImageVideoDefinition: ProductDefinition | null
}

function useMainVideoForm(p: ProductVideoDialogProps) {
  const { t, i18n } = useTranslation()
  const definition = p.definition
  const [extras, setExtras, extrasNow] = useListState()
  const [firstFrame, setFirstFrameState] = useState('')
  const firstFrameNow = useRef('')
  const [ticked, setTicked] = useState<string[]>([])

  const model = useDefinitionSelect(definition, 'model_key')
  const language = useDefinitionSelect(definition, 'generation_language')
  const modelContext = model.value || model.options[0]?.value || ''
  const resolution = useDefinitionSelect(definition, 'resolution', undefined, modelContext)
  const ratio = useDefinitionSelect(definition, 'ratio')
  const narration = useDefinitionSelect(definition, 'narration_enabled', undefined, undefined, 'true')
  const subtitleFallback = useMemo<FormOption[]>(
    () => [
      { label: t('productWorkspace.shared.withSubtitles'), value: 'true' },
      { label: t('productWorkspace.shared.withoutSubtitles'), value: 'false' },
    ],
    [t],
  )
  const subtitles = useDefinitionSelect(definition, 'subtitles_enabled', subtitleFallback, undefined, 'true')
  const duration = useDefinitionSelect(definition, 'duration', undefined, modelContext)
  const durationChoice = duration.options.length > 0 ? duration.value : mainVideoDefaultDuration

  const candidates = useProductOptions(p.open, tokenOf(p.session), mainVideoOptionKey, i18n.language, p.product.id)
  const categories = useCategoryGroups(candidates.options)
  const shots = useMemo(() => shotOrder(ticked, candidates.options), [ticked, candidates.options])
  const tickedSet = useMemo(() => new Set(ticked), [ticked])

  const setFirstFrame = useCallback((path: string) => {
    firstFrameNow.current = path
    setFirstFrameState(path)
  }, [])
  const { setChoice: setResolutionChoice } = resolution
  const { setChoice: setDurationChoice } = duration
  useEffect(() => {
    if (!p.open) return
    setExtras([])
    setFirstFrame('')
    setTicked([])
    setResolutionChoice('')
    setDurationChoice('')
  }, [p.open, p.product.id, setExtras, setFirstFrame, setResolutionChoice, setDurationChoice])

  const applyExtras = useCallback(
    (change: PictureChange) => {
      setExtras(change.paths)
      if (change.warningKey) toast.warning(t(change.warningKey))
    },
    [setExtras, t],
  )
  const addExtras = useCallback(
    (picked: string[]) => applyExtras(appendMainVideoExtras(extrasNow.current, picked, firstFrameNow.current !== '')),
    [applyExtras, extrasNow],
  )
  const removeExtra = useCallback((path: string) => setExtras(extrasNow.current.filter((entry) => entry !== path)), [setExtras, extrasNow])
  const chooseFirstFrame = useCallback(
    (picked: string[]) => {
      const path = picked.map((entry) => entry.trim()).find(Boolean)
      if (!path) return
      setFirstFrame(path)
      applyExtras(extrasWithFirstFrame(extrasNow.current))
    },
    [applyExtras, extrasNow, setFirstFrame],
  )
  const toggleShot = useCallback(
    (value: string) => setTicked((list) => (list.includes(value) ? list.filter((entry) => entry !== value) : [...list, value])),
    [],
  )

  return {
    extras,
    extraLimit: extraPictureLimit(firstFrame !== ''),
    addExtras,
    removeExtra,
    firstFrame,
    chooseFirstFrame,
    clearFirstFrame: () => setFirstFrame(''),
    candidates,
    categories,
    tickedSet,
    toggleShot,
    shots,
    orderLine: shotOrderLine(shots, candidates.options),
    model,
    language,
    resolution,
    ratio,
    narration,
    subtitles,
    duration,
    durationChoice,
    seconds: mainVideoSeconds(durationChoice, model.value),
  }
}

type MainVideoForm = ReturnType<typeof useMainVideoForm>

// A select that stays enabled without options, its empty text the only entry.
function OpenSelect(props: ComponentProps<typeof DefinitionSelect>) {
  if (props.options.length > 0) return <DefinitionSelect {...props} />
  return (
    <label>
      <span>{props.heading}</span>
      <select className="input" value="" onChange={(event) => props.onChange(event.target.value)}>
        <option value="">{props.emptyPlaceholder}</option>
      </select>
    </label>
  )
}

function MainVideoSelects({ form }: { form: MainVideoForm }) {
  const { t } = useTranslation()
  const select = t('productWorkspace.shared.select')
  const noOptions = t('productWorkspace.shared.noOptions')
  return (
    <>
      <div className="feature-dialog-row">
        <FrameSelect kind="model" heading={t('productWorkspace.shared.model')} select={form.model} />
        <FrameSelect kind="language" heading={t('productWorkspace.shared.generationLanguage')} select={form.language} />
      </div>
      <div className="feature-dialog-row">
        <DefinitionSelect
          heading={t('productWorkspace.shared.resolution')}
          options={form.resolution.options}
          value={form.resolution.value}
          placeholder={select}
          emptyPlaceholder={noOptions}
          onChange={form.resolution.setChoice}
        />
        <OpenSelect
          heading={t('productWorkspace.shared.ratio')}
          options={form.ratio.options}
          value={form.ratio.value}
          placeholder={t('productWorkspace.shared.selectRatio')}
          emptyPlaceholder={t('productWorkspace.shared.noRatioOptions')}
          onChange={form.ratio.setChoice}
        />
      </div>
      <div className="feature-dialog-row">
        <OpenSelect
          heading={t('productWorkspace.shared.narration')}
          options={form.narration.options}
          value={form.narration.value}
          placeholder={select}
          emptyPlaceholder={noOptions}
          onChange={form.narration.setChoice}
        />
        <DefinitionSelect
          heading={t('productWorkspace.shared.subtitles')}
          options={form.subtitles.options}
          value={form.subtitles.value}
          placeholder={select}
          emptyPlaceholder={noOptions}
          onChange={form.subtitles.setChoice}
        />
        <DefinitionSelect
          heading={t('productWorkspace.shared.durationSec')}
          options={form.duration.options}
          value={form.duration.value}
          placeholder={select}
          emptyPlaceholder={form.durationChoice}
          onChange={form.duration.setChoice}
        />
      </div>
    </>
  )
}

function ShotOrderNote({ form }: { form: MainVideoForm }) {
  const { t } = useTranslation()
  return (
    <p className="video-dialog-hint" data-testid="shot-order">
      {form.shots.length > 0 ? t('productWorkspace.shared.selectedShotsOrder', { list: form.orderLine }) : t('productWorkspace.shared.mainVideoScriptHint')}
    </p>
  )
}

function MainVideoPictures({ form, token, product }: { form: MainVideoForm; token: string; product: WorkspaceProduct }) {
  const { t } = useTranslation()
  return (
    <>
      <ExtraPictures
        paths={form.extras}
        onAdd={form.addExtras}
        onRemove={form.removeExtra}
        token={token}
        product={product}
        limit={form.extraLimit}
        heading={t('productWorkspace.shared.extraProductImages')}
      />
      <ExtraPictures
        paths={form.firstFrame ? [form.firstFrame] : []}
        onAdd={form.chooseFirstFrame}
        onRemove={form.clearFirstFrame}
        token={token}
        product={product}
        limit={1}
        heading={t('productWorkspace.shared.firstFrame')}
        removeLabelKey="productWorkspace.shared.removeFirstFrame"
        addLabelKey="productWorkspace.shared.selectFirstFrame"
      />
      <section className="feature-dialog-section">
        <h3>{required(form.candidates.title || t('productWorkspace.shared.videoShots'))}</h3>
        <CandidateChecklist options={form.candidates.options} selected={form.tickedSet} onToggle={form.toggleShot} categories={form.categories} />
      </section>
    </>
  )
}

const mainVideoSettings: ProductVideoSettings<MainVideoForm> = {
  productType: mainVideoType,
  useForm: useMainVideoForm,
  prompt: {
    texts: { emptyKey: texts.noScript, doneKey: 'productWorkspace.shared.videoScriptGenerated', failedKey: texts.scriptFailed },
    problem: (a) =>
      !a.token
        ? texts.loginRequiredScript
        : !a.picture
          ? 'productWorkspace.shared.missingBaseImage'
          : a.form.shots.length === 0
            ? 'productWorkspace.shared.selectAtLeastOneShot'
            : undefined,
    ask: (a, promptLanguage) =>
      ipc.generateMainProductVideoScript({
        accessToken: a.token,
        baseImagePath: a.picture,
        firstFrameImagePath: a.form.firstFrame,
        extraProductImagePaths: a.form.extras,
        compositionModules: a.form.shots,
        durationSeconds: a.form.seconds,
        generationLanguage: a.form.language.value,
        narrationEnabled: choiceIsOn(a.form.narration.value),
        subtitlesEnabled: choiceIsOn(a.form.subtitles.value),
        productName: a.p.product.name,
        sellingPoints: a.p.product.sellingPoints,
        promptLanguage,
      }),
  },
  complete: (a) => a.prompt.trim() !== '' && a.form.shots.length > 0,
  submitProblem: (a) =>
    firstSubmitProblem(mainVideoChecks, mainVideoCheckOrder, { ...sharedSubmitContext(a), shots: a.form.shots, script: a.prompt }, () =>
      readinessProblem(mainVideoType, mainVideoReadinessKeys),
    ),
  // The next free name beside the product picture's, with the video suffix.
  baseName: async (a: VideoAttempt<MainVideoForm>, t) => {
    const suffix = t('productWorkspace.shared.mainProductVideoFileSuffix')
    const fallbackStem = t(texts.fallbackStem)
    const desired = mainVideoDesiredPath(a.p.product.productDirPath, a.picture, suffix, fallbackStem)
    const freePath = await ipc.resolveIncrementalFilePath(desired).catch(() => undefined)
    if (freePath === undefined) return { key: texts.noFileName }
    return safeFileStem(fileStem(fileNameOf(freePath)), `${fallbackStem}${suffix}`)
  },
  taskInput: (a, baseName) =>
    mainVideoTaskInput({
      picture: a.picture,
      modelKey: a.form.model.value,
      generationLanguage: a.form.language.value,
      productName: a.p.product.name,
      sellingPoints: a.p.product.sellingPoints,
      script: a.prompt,
      resolution: a.form.resolution.value,
      ratio: a.form.ratio.value,
      seconds: a.form.seconds,
      narration: a.form.narration.value,
      subtitles: a.form.subtitles.value,
      customBaseName: baseName,
      productDirPath: a.p.product.productDirPath,
      shots: a.form.shots,
      extras: a.form.extras,
      firstFrame: a.form.firstFrame,
    }),
  labelKey: 'productWorkspace.features.mainProductVideo',
  successKey: texts.taskCreated,
  view: {
    titleKey: 'productWorkspace.shared.mainProductVideoGeneration',
    className: 'main-image-video-dialog',
    Selects: MainVideoSelects,
    Pictures: MainVideoPictures,
    promptBox: {
      headingKey: 'productWorkspace.shared.mainVideoScript',
      required: true,
      rows: 10,
      placeholderKey: 'productWorkspace.shared.mainVideoScriptPlaceholder',
      Note: ShotOrderNote,
    },
  },
}

export function ProductImageVideoDialog({ productImageVideoDefinition, ...props }: ProductImageVideoDialogProps) {
  return <ProductVideoDialog {...props} definition={productImageVideoDefinition} settings={mainVideoSettings} />
}
