// Settings of the create dialog: what the user chose, the values actually in
// effect once each choice is checked against its product's options, the
// configuration written into new rows and the rules for the confirm action.
import type { ProductDefinition, TaskFormField } from '../../../shared/ipc/types'
import {
  defaultSellingPlatform,
  fastVideoModel,
  imageRatios,
  sellingPlatforms,
  videoDurationBounds,
  type ProductOption,
} from '../../../shared/features/vocabulary'
import {
  findFormField,
  optionsForField,
  resolveSelectValue,
  type FormOption,
} from '../../../shared/forms/taskFormState'
import { clampVideoSeconds } from '../../../shared/features/videoSettings'
import type { WorkflowAutomationConfig, WorkflowSelectionMode } from '../model'
import type { WorkflowProductDefinitions } from '../engine/deps'

type Translate = (key: string) => string

export const defaultCount = 3
export const minCount = 1
export const maxCount = 50
const detailScreenRatio = '3:4'

export interface SelectionSettings {
  mode: WorkflowSelectionMode
  count: number
  // In the order they were ticked.
  ticked: string[]
}

export interface WorkflowDialogSettings {
  mainImage: SelectionSettings & { enabled: boolean; platformId: string; modelKey: string; language: string; imageRatio: string }
  sellingPoint: { enabled: boolean; platformId: string; modelKey: string; language: string; ratio: string; count: number }
  detailImage: SelectionSettings & { enabled: boolean; platformId: string; modelKey: string; language: string; screenRatio: string }
  amazonAPlus: SelectionSettings & { enabled: boolean; modelKey: string; language: string; ratio: string }
  mainVideo: {
    enabled: boolean
    modelKey: string
    language: string
    resolution: string
    ratio: string
    duration: string
    narration: string
    subtitles: string
    ticked: string[]
  }
  spokenVideo: {
    enabled: boolean
    modelKey: string
    gender: string
    skinTone: string
    ageStage: string
    race: string
    language: string
    resolution: string
    ratio: string
    duration: string
  }
}

export interface AutomationOptionLists {
  mainImageTypes: ProductOption[]
  detailImageTypes: ProductOption[]
  amazonAPlusModules: ProductOption[]
  mainVideoTypes: ProductOption[]
}

export const emptyOptionLists: AutomationOptionLists = {
  mainImageTypes: [],
  detailImageTypes: [],
  amazonAPlusModules: [],
  mainVideoTypes: [],
}

const selection = (): SelectionSettings => ({ mode: 'smart', count: defaultCount, ticked: [] })

// The spoken video starts from the product's own duration default.
export function spokenDurationDefault(product: ProductDefinition | null): string {
  const value = product ? findFormField(product, 'duration')?.default : undefined
  if (typeof value === 'string' && value.trim()) return value.trim()
  if (typeof value === 'number' && Number.isFinite(value)) return String(Math.round(value))
  return '10'
}

// Values left blank here are chosen from the product definitions.
export function initialDialogSettings(): WorkflowDialogSettings {
  return {
    mainImage: { enabled: true, platformId: '', modelKey: '', language: '', imageRatio: '1:1', ...selection() },
    sellingPoint: { enabled: true, platformId: '', modelKey: '', language: '', ratio: '', count: defaultCount },
    detailImage: { enabled: true, platformId: '', modelKey: '', language: '', screenRatio: detailScreenRatio, ...selection() },
    amazonAPlus: { enabled: false, modelKey: '', language: '', ratio: '1:1', ...selection() },
    mainVideo: {
      enabled: false,
      modelKey: '',
      language: '',
      resolution: '',
      ratio: '',
      duration: '',
      narration: 'true',
      subtitles: 'true',
      ticked: [],
    },
    spokenVideo: {
      enabled: false,
      modelKey: '',
      gender: '',
      skinTone: '',
      ageStage: '',
      race: '',
      language: '',
      resolution: '',
      ratio: '',
      duration: '',
    },
  }
}

// A typed count: not a number or 0 gives 1; whole numbers from 1 to 50.
export function clampCount(value: unknown): number {
  const number = typeof value === 'number' ? value : Number(value)
  if (!Number.isFinite(number) || number === 0) return minCount
  return Math.min(maxCount, Math.max(minCount, Math.round(number)))
}

// Seconds of a video node: not a number or 0 takes the fallback; whole
// seconds within the model's bounds.
export function videoDurationSeconds(value: unknown, modelKey: string, fallback: number): number {
  const number = typeof value === 'number' ? value : Number(value)
  return clampVideoSeconds(Number.isFinite(number) && number !== 0 ? number : fallback, modelKey)
}

export interface Choice {
  options: FormOption[]
  value: string
}

const withModel = (modelKey: string) => ({ model_key: modelKey })

// The current value if offered, else the field's default if offered, else
// the first option, else the empty text.
function pick(field: TaskFormField | undefined, options: FormOption[], current: string, modelKey: string): Choice {
  if (options.length === 0) return { options, value: '' }
  if (field) return { options, value: resolveSelectValue(field, options, current.trim(), withModel(modelKey)) }
  return { options, value: options.some((option) => option.value === current) ? current : options[0].value }
}

function fieldOf(product: ProductDefinition | null, key: string): TaskFormField | undefined {
  return product ? findFormField(product, key) : undefined
}

function offeredOptions(product: ProductDefinition | null, key: string, modelKey: string): FormOption[] {
  return product ? optionsForField(product, key, withModel(modelKey)) : []
}

// A product field's options, or the built-in fallback when it offers none;
// either way the value is picked by the field's own rule.
function choose(
  product: ProductDefinition | null,
  key: string,
  current: string,
  modelKey = '',
  fallback: FormOption[] = [],
): Choice {
  const offered = offeredOptions(product, key, modelKey)
  return pick(fieldOf(product, key), offered.length > 0 ? offered : fallback, current, modelKey)
}

const plainOptions = (values: readonly string[]): FormOption[] => values.map((value) => ({ label: value, value }))
const platformFallback: FormOption[] = sellingPlatforms.map((platform) => ({ label: platform.label, value: platform.id }))

// The detail product's own screen ratios.
export function detailImageRatioOptions(product: ProductDefinition | null, modelKey: string): FormOption[] {
  return offeredOptions(product, 'image_ratio', modelKey)
}

function detailRatioOptions(product: ProductDefinition | null, modelKey: string): FormOption[] {
  const options = detailImageRatioOptions(product, modelKey)
  if (options.some((option) => option.value === detailScreenRatio)) return options
  return [{ label: detailScreenRatio, value: detailScreenRatio }, ...options]
}

function resolutionChoice(product: ProductDefinition | null, current: string, modelKey: string): Choice {
  const allowed = modelKey === fastVideoModel ? ['720p', '1080p'] : ['480p', '720p']
  const options = offeredOptions(product, 'resolution', modelKey).filter((option) => allowed.includes(option.value))
  return pick(fieldOf(product, 'resolution'), options, current, modelKey)
}

function durationChoice(product: ProductDefinition | null, current: string, modelKey: string): Choice {
  const [min, max] = videoDurationBounds(modelKey)
  const options = offeredOptions(product, 'duration', modelKey).filter((option) => {
    const seconds = Number(option.value)
    return option.value.trim() !== '' && Number.isFinite(seconds) && seconds >= min && seconds <= max
  })
  return pick(fieldOf(product, 'duration'), options, current, modelKey)
}

export interface ResolvedDialog {
  mainImage: { platform: Choice; model: Choice; language: Choice; ratio: Choice }
  sellingPoint: { platform: Choice; model: Choice; language: Choice; ratio: Choice }
  detailImage: { platform: Choice; model: Choice; language: Choice; screenRatio: Choice }
  amazonAPlus: { model: Choice; language: Choice; ratio: Choice }
  mainVideo: { model: Choice; language: Choice; resolution: Choice; ratio: Choice; duration: Choice; narration: Choice; subtitles: Choice }
  spokenVideo: {
    model: Choice
    gender: Choice
    skinTone: Choice
    ageStage: Choice
    race: Choice
    language: Choice
    resolution: Choice
    ratio: Choice
    duration: Choice
  }
}

export function resolveDialogSettings(
  settings: WorkflowDialogSettings,
  products: WorkflowProductDefinitions,
  t: Translate,
): ResolvedDialog {
  const { mainImage, sellingPoint, detailImage, amazonAPlus, mainVideo, spokenVideo } = settings
  const set = products.main_image
  const detail = products.detail_image
  const conversion = products.selling_point_conversion
  const aPlus = products.amazon_a_plus
  const video = products.main_product_video
  const spoken = products.spoken_commerce_video

  const conversionModel = choose(conversion, 'model_key', sellingPoint.modelKey)
  const videoModel = choose(video, 'model_key', mainVideo.modelKey)
  const spokenModel = choose(spoken, 'model_key', spokenVideo.modelKey)
  const detailModel = choose(detail, 'model_key', detailImage.modelKey)
  const screenRatios = detailRatioOptions(detail, detailModel.value)
  const subtitleFallback: FormOption[] = [
    { label: t('workflowAutomation.form.withSubtitles'), value: 'true' },
    { label: t('workflowAutomation.form.withoutSubtitles'), value: 'false' },
  ]

  return {
    mainImage: {
      platform: choose(set, 'platform_id', mainImage.platformId, '', platformFallback),
      model: choose(set, 'model_key', mainImage.modelKey),
      language: choose(set, 'image_text_language', mainImage.language),
      ratio: pick(undefined, plainOptions(imageRatios), mainImage.imageRatio, ''),
    },
    sellingPoint: {
      platform: choose(conversion, 'platform_id', sellingPoint.platformId, '', platformFallback),
      model: conversionModel,
      language: choose(conversion, 'generation_language', sellingPoint.language, conversionModel.value),
      ratio: choose(conversion, 'aspect_ratio', sellingPoint.ratio, conversionModel.value, plainOptions(imageRatios)),
    },
    detailImage: {
      platform: choose(detail, 'platform_id', detailImage.platformId, '', platformFallback),
      model: detailModel,
      language: choose(detail, 'image_text_language', detailImage.language),
      screenRatio: {
        options: screenRatios,
        value: screenRatios.some((o) => o.value === detailImage.screenRatio) ? detailImage.screenRatio : detailScreenRatio,
      },
    },
    amazonAPlus: {
      model: choose(aPlus, 'model_key', amazonAPlus.modelKey),
      language: choose(aPlus, 'image_text_language', amazonAPlus.language),
      ratio: choose(aPlus, 'aspect_ratio', amazonAPlus.ratio, '', plainOptions(['1:1'])),
    },
    mainVideo: {
      model: videoModel,
      language: choose(video, 'generation_language', mainVideo.language, videoModel.value),
      resolution: resolutionChoice(video, mainVideo.resolution, videoModel.value),
      ratio: choose(video, 'ratio', mainVideo.ratio, videoModel.value),
      duration: durationChoice(video, mainVideo.duration, videoModel.value),
      narration: choose(video, 'narration_enabled', mainVideo.narration, videoModel.value),
      subtitles: choose(video, 'subtitles_enabled', mainVideo.subtitles, videoModel.value, subtitleFallback),
    },
    spokenVideo: {
      model: spokenModel,
      gender: choose(spoken, 'model_gender', spokenVideo.gender, spokenModel.value),
      skinTone: choose(spoken, 'model_skin_tone', spokenVideo.skinTone, spokenModel.value),
      ageStage: choose(spoken, 'model_age_stage', spokenVideo.ageStage, spokenModel.value),
      race: choose(spoken, 'model_race', spokenVideo.race, spokenModel.value),
      language: choose(spoken, 'generation_language', spokenVideo.language, spokenModel.value),
      resolution: resolutionChoice(spoken, spokenVideo.resolution, spokenModel.value),
      ratio: choose(spoken, 'ratio', spokenVideo.ratio, spokenModel.value),
      duration: durationChoice(spoken, spokenVideo.duration || spokenDurationDefault(spoken), spokenModel.value),
    },
  }
}

// Ticked values still offered, in the order they were ticked.
export function offeredTicks(ticked: readonly string[], options: readonly ProductOption[]): string[] {
  return [...new Set(ticked)].filter((value) => options.some((option) => option.value === value))
}

const orPlatform = (value: string) => value.trim() || defaultSellingPlatform
const orSquare = (value: string) => value.trim() || '1:1'

function selectionKeys<K extends string>(s: SelectionSettings, listKey: K, options: readonly ProductOption[]) {
  return s.mode === 'smart'
    ? { mode: s.mode, smartCount: clampCount(s.count) }
    : ({ mode: s.mode, [listKey]: offeredTicks(s.ticked, options) } as { mode: WorkflowSelectionMode } & Record<K, string[]>)
}

export function buildWorkflowAutomationConfig(
  settings: WorkflowDialogSettings,
  resolved: ResolvedDialog,
  lists: AutomationOptionLists,
): WorkflowAutomationConfig {
  const config: WorkflowAutomationConfig = {}
  const { mainImage, sellingPoint, detailImage, amazonAPlus, mainVideo, spokenVideo } = resolved
  if (settings.mainImage.enabled) {
    config.mainImage = {
      enabled: true,
      platformId: orPlatform(mainImage.platform.value),
      modelKey: mainImage.model.value,
      language: mainImage.language.value,
      imageRatio: mainImage.ratio.value,
      ...selectionKeys(settings.mainImage, 'mainTypeValues', lists.mainImageTypes),
    }
  }
  if (settings.detailImage.enabled) {
    config.detailImage = {
      enabled: true,
      platformId: orPlatform(detailImage.platform.value),
      modelKey: detailImage.model.value,
      language: detailImage.language.value,
      unifiedImageRatio: detailImage.screenRatio.value,
      ...selectionKeys(settings.detailImage, 'detailTypeValues', lists.detailImageTypes),
    }
  }
  if (settings.sellingPoint.enabled) {
    config.sellingPointConversion = {
      enabled: true,
      conversionCount: clampCount(settings.sellingPoint.count),
      modelKey: sellingPoint.model.value,
      generationLanguage: sellingPoint.language.value,
      platformId: orPlatform(sellingPoint.platform.value),
      aspectRatio: orSquare(sellingPoint.ratio.value),
    }
  }
  if (settings.amazonAPlus.enabled) {
    config.amazonAPlus = {
      enabled: true,
      modelKey: amazonAPlus.model.value,
      language: amazonAPlus.language.value,
      aspectRatio: orSquare(amazonAPlus.ratio.value),
      ...selectionKeys(settings.amazonAPlus, 'moduleValues', lists.amazonAPlusModules),
    }
  }
  if (settings.mainVideo.enabled) {
    const modelKey = mainVideo.model.value
    config.mainProductVideo = {
      enabled: true,
      modelKey,
      generationLanguage: mainVideo.language.value,
      resolution: mainVideo.resolution.value,
      ratio: mainVideo.ratio.value,
      durationSeconds: videoDurationSeconds(mainVideo.duration.value, modelKey, 5),
      narrationEnabled: mainVideo.narration.value,
      subtitlesEnabled: mainVideo.subtitles.value,
      compositionModuleValues: offeredTicks(settings.mainVideo.ticked, lists.mainVideoTypes),
    }
  }
  if (settings.spokenVideo.enabled) {
    const modelKey = spokenVideo.model.value
    config.spokenCommerceVideo = {
      enabled: true,
      modelKey,
      modelGender: spokenVideo.gender.value,
      modelSkinTone: spokenVideo.skinTone.value,
      modelAgeStage: spokenVideo.ageStage.value,
      modelRace: spokenVideo.race.value,
      generationLanguage: spokenVideo.language.value,
      resolution: spokenVideo.resolution.value,
      ratio: spokenVideo.ratio.value,
      durationSeconds: videoDurationSeconds(spokenVideo.duration.value, modelKey, 10),
    }
  }
  return config
}

export interface ConfirmContext {
  accessToken: string
  fileCount: number
  total: number
  balance: number
  busy: boolean
}

// Why Run is unavailable: where the dialog shows it (a section, or a field of
// one; the section "run" is the footer) and the reason.
export type ConfirmBlockReason = 'signIn' | 'images' | 'points' | 'product' | 'choose' | 'noOptions' | 'tick'
export interface ConfirmBlocker {
  section: string
  field?: string
  reason: ConfirmBlockReason
}

// Every missing choice or field, in the dialog's order; none when Run can go.
export function confirmBlockers(
  settings: WorkflowDialogSettings,
  resolved: ResolvedDialog,
  products: WorkflowProductDefinitions,
  lists: AutomationOptionLists,
  context: Omit<ConfirmContext, 'busy'>,
): ConfirmBlocker[] {
  const blockers: ConfirmBlocker[] = []
  const block = (section: string, reason: ConfirmBlockReason, field?: string) => blockers.push({ section, field, reason })
  const selection = (section: string, field: string, s: SelectionSettings, options: readonly ProductOption[]) => {
    if (options.length === 0) block(section, 'noOptions', field)
    else if (s.mode === 'manual' && offeredTicks(s.ticked, options).length === 0) block(section, 'tick', field)
  }
  const choices = (section: string, named: Record<string, Choice>) => {
    for (const [field, choice] of Object.entries(named)) if (choice.value.trim() === '') block(section, 'choose', field)
  }

  if (!context.accessToken.trim()) block('run', 'signIn')
  if (context.fileCount < 1) block('images', 'images')
  if (context.total > context.balance) block('run', 'points')
  if (settings.mainImage.enabled) selection('mainImage', 'mainTypes', settings.mainImage, lists.mainImageTypes)
  if (settings.sellingPoint.enabled) {
    const { platform, model, language, ratio } = resolved.sellingPoint
    if (!products.selling_point_conversion) block('sellingPoint', 'product')
    else choices('sellingPoint', { platform, model, language, ratio })
  }
  if (settings.detailImage.enabled) selection('detailImage', 'detailScreens', settings.detailImage, lists.detailImageTypes)
  if (settings.amazonAPlus.enabled) {
    if (!products.amazon_a_plus) block('amazonAPlus', 'product')
    else selection('amazonAPlus', 'modules', settings.amazonAPlus, lists.amazonAPlusModules)
  }
  if (settings.mainVideo.enabled) {
    if (!products.main_product_video) block('mainVideo', 'product')
    else if (lists.mainVideoTypes.length === 0) block('mainVideo', 'noOptions', 'shots')
    else if (offeredTicks(settings.mainVideo.ticked, lists.mainVideoTypes).length === 0) block('mainVideo', 'tick', 'shots')
  }
  if (settings.spokenVideo.enabled) {
    const { model, gender, skinTone, ageStage, race, language, resolution, ratio, duration } = resolved.spokenVideo
    if (!products.spoken_commerce_video) block('spokenVideo', 'product')
    else {
      choices('spokenVideo', { model, gender, skinTone, ageStage, race, language, resolution, ratio })
      if (duration.options.length === 0) block('spokenVideo', 'noOptions', 'duration')
    }
  }
  return blockers
}

export function canConfirm(
  settings: WorkflowDialogSettings,
  resolved: ResolvedDialog,
  products: WorkflowProductDefinitions,
  lists: AutomationOptionLists,
  context: ConfirmContext,
): boolean {
  return !context.busy && confirmBlockers(settings, resolved, products, lists, context).length === 0
}

// Ticks or unticks one value, keeping the order of ticking.
export function toggleTick(ticked: readonly string[], value: string): string[] {
  return ticked.includes(value) ? ticked.filter((v) => v !== value) : [...ticked, value]
}

// Where the option lists of the dialog stand, to say why a list is empty.
export type OptionListsState =
  | { kind: 'signedOut' }
  | { kind: 'loading' }
  | { kind: 'loaded' }
  | { kind: 'failed'; reason: string }

export function noOptionsNote(state: OptionListsState, t: (key: string, params?: Record<string, unknown>) => string): string {
  switch (state.kind) {
    case 'signedOut':
      return t('workflowAutomation.form.noOptionsSignedOut')
    case 'loading':
      return t('workflowAutomation.form.optionsLoading')
    case 'failed':
      return state.reason
        ? t('workflowAutomation.form.optionsFailed', { reason: state.reason })
        : t('workflowAutomation.form.optionsFailedUnknown')
    case 'loaded':
      return t('workflowAutomation.form.noOptionsOffered')
  }
}
