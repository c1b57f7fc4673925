import { useEffect, useMemo, useState } from 'react'
import { useTranslation } from 'react-i18next'
import { toast } from 'sonner'
import {
  extraImageExtensions,
  extraImageMaxFileSize,
  normalizeProductOptions,
  productOptionKeys,
} from '../../../shared/features/vocabulary'
import { localizeBackendError } from '../../../shared/i18n/backendMessages'
import { ipc } from '../../../shared/ipc'
import type { ProductPointsRuleRow, TaskFormField } from '../../../shared/ipc/types'
import { TaskFileField } from '../../../shared/media/TaskFileField'
import { errorMessageOf } from '../../../shared/media/pickFiles'
import { DialogActions, DialogFrame } from '../../../shared/ui/DialogFrame'
import { workflowAutomationUpdatedEvent, workflowAutomationRowToJson } from '../model'
import type { WorkflowProductDefinitions } from '../engine/deps'
import { ChoiceSelect, CountInput, DialogSection, MissingNote, SelectionFields, TickList, type MissingTexts } from './DialogFields'
import {
  buildWorkflowAutomationConfig,
  confirmBlockers,
  emptyOptionLists,
  initialDialogSettings,
  noOptionsNote,
  resolveDialogSettings,
  type AutomationOptionLists,
  type OptionListsState,
  type WorkflowDialogSettings,
} from './dialogSettings'
import { estimateWorkflowAutomationPoints } from './estimate'
import { buildWorkflowAutomationRows } from './newRows'
import './automationPage.css'

// The signed-in user's record as far as automation needs it.
export interface AutomationSession {
  accessToken?: string | null
  pointsBalance?: number | null
}

export interface CreateWorkflowAutomationDialogProps {
  open: boolean
  onOpenChange: (open: boolean) => void
  session: AutomationSession
  definitions: WorkflowProductDefinitions
  pointsRules: readonly ProductPointsRuleRow[]
  onCreated: () => void
}

const optionKeys: [keyof AutomationOptionLists, string][] = [
  ['mainImageTypes', productOptionKeys.mainImageTypes],
  ['detailImageTypes', productOptionKeys.detailImageTypes],
  ['amazonAPlusModules', productOptionKeys.amazonAPlusModules],
  ['mainVideoTypes', productOptionKeys.mainVideoTypes],
]

// All four lists or none: one failed fetch leaves every list empty.
async function fetchOptionLists(accessToken: string): Promise<AutomationOptionLists> {
  const replies = await Promise.all(optionKeys.map(([, key]) => ipc.fetchProductOption(accessToken, key)))
  const lists = { ...emptyOptionLists }
  optionKeys.forEach(([name], i) => {
    lists[name] = normalizeProductOptions(replies[i]?.options)
  })
  return lists
}

export function CreateWorkflowAutomationDialog({
  open,
  onOpenChange,
  session,
  definitions,
  pointsRules,
  onCreated,
}: CreateWorkflowAutomationDialogProps) {
  const { t } = useTranslation()
  const accessToken = (session.accessToken ?? '').trim()
  const [settings, setSettings] = useState<WorkflowDialogSettings>(() => initialDialogSettings())
  const [files, setFiles] = useState<string[]>([])
  const [lists, setLists] = useState<AutomationOptionLists>(emptyOptionLists)
  const [listsState, setListsState] = useState<OptionListsState>({ kind: 'loading' })
  const [busy, setBusy] = useState(false)

  useEffect(() => {
    if (!open) {
      setFiles([])
      setBusy(false)
      return
    }
    setSettings((s) => ({ ...s, detailImage: { ...s.detailImage, screenRatio: '3:4' } }))
    setLists(emptyOptionLists)
    if (!accessToken) return
    let alive = true
    setListsState({ kind: 'loading' })
    fetchOptionLists(accessToken).then(
      (fetched) => {
        if (!alive) return
        setLists(fetched)
        setListsState({ kind: 'loaded' })
      },
      (failure: unknown) => alive && setListsState({ kind: 'failed', reason: localizeBackendError(failure, '') }),
    )
    return () => {
      alive = false
    }
  }, [open, accessToken, t])
  const noOptionsText = noOptionsNote(accessToken ? listsState : { kind: 'signedOut' }, t)

  const resolved = useMemo(() => resolveDialogSettings(settings, definitions, t), [settings, definitions, t])
  const config = useMemo(() => buildWorkflowAutomationConfig(settings, resolved, lists), [settings, resolved, lists])
  const perTask = estimateWorkflowAutomationPoints(config, definitions, pointsRules)
  const total = perTask === null ? null : perTask * files.length
  const balance = session.pointsBalance ?? 0
  const blockers = confirmBlockers(settings, resolved, definitions, lists, {
    accessToken,
    fileCount: files.length,
    total: total ?? 0,
    balance,
  })
  const confirmable = !busy && blockers.length === 0
  // The lack of points has its own line in the footer.
  const shownBlockers = blockers.filter((blocker) => blocker.reason !== 'points')
  const missingIn = (section: string): MissingTexts =>
    Object.fromEntries(
      shownBlockers
        .filter((blocker) => blocker.section === section)
        .map((blocker) => [blocker.field ?? '', t(`workflowAutomation.runBlocked.${blocker.reason}`)]),
    )

  const edit = <K extends keyof WorkflowDialogSettings>(section: K, patch: Partial<WorkflowDialogSettings[K]>) =>
    setSettings((s) => ({ ...s, [section]: { ...s[section], ...patch } }))

  async function confirm() {
    setBusy(true)
    try {
      const rows = buildWorkflowAutomationRows(config, files)
      await ipc.createWorkflowAutomationTasks(rows.map(workflowAutomationRowToJson))
      window.dispatchEvent(new Event(workflowAutomationUpdatedEvent))
      toast.success(t('workflowAutomation.tasksCreated', { count: rows.length }))
      onCreated()
      onOpenChange(false)
    } catch (error) {
      toast.error(errorMessageOf(error) ?? t('workflowAutomation.createFailed'))
    } finally {
      setBusy(false)
    }
  }

  const imagesField: TaskFormField = {
    key: 'wf_images',
    label: t('workflowAutomation.productImages'),
    type: 'taskfile',
    required: true,
    multiple: true,
    fileExt: extraImageExtensions,
    maxFileSize: extraImageMaxFileSize,
  }
  const f = (key: string) => t(`workflowAutomation.form.${key}`)
  const missing = (present: unknown) => (present ? undefined : f('productMissing'))
  const { mainImage, sellingPoint, detailImage, amazonAPlus, mainVideo, spokenVideo } = settings
  const r = resolved

  return (
    <DialogFrame open={open} onOpenChange={onOpenChange} title={t('workflowAutomation.createDialogTitle')} className="wf-dialog">
      <div className="wf-dialog-body">
        <section className="wf-section" data-section="images">
          <span className="field-label">
            {imagesField.label}
            <span className="required-mark">*</span>
          </span>
          <TaskFileField field={imagesField} value={files} onChange={setFiles} />
          <MissingNote text={missingIn('images')['']} />
        </section>

        <DialogSection section="productCreation" label={t('workflowAutomation.enableProductCreation')} on locked />

        <DialogSection
          section="mainImage"
          label={t('workflowAutomation.enableMainImage')}
          hint={missing(definitions.main_image)}
          on={mainImage.enabled}
          missing={missingIn('mainImage')}
          onToggle={(enabled) => edit('mainImage', { enabled })}
        >
          <ChoiceSelect field="platform" label={f('ecommercePlatform')} placeholder={f('selectPlatform')} choice={r.mainImage.platform} onChange={(platformId) => edit('mainImage', { platformId })} />
          <ChoiceSelect field="model" label={f('model')} placeholder={f('selectModel')} choice={r.mainImage.model} onChange={(modelKey) => edit('mainImage', { modelKey })} />
          <ChoiceSelect field="language" label={f('generationLanguage')} placeholder={f('selectLanguage')} choice={r.mainImage.language} onChange={(language) => edit('mainImage', { language })} />
          <ChoiceSelect field="ratio" label={f('generateRatio')} placeholder={f('selectRatio')} choice={r.mainImage.ratio} onChange={(imageRatio) => edit('mainImage', { imageRatio })} />
          <SelectionFields
            field="mainTypes"
            sourceLabel={t('workflowAutomation.typeSource')}
            manualLabel={t('workflowAutomation.manualType')}
            countLabel={t('workflowAutomation.mainImageCount')}
            options={lists.mainImageTypes}
            noOptionsText={noOptionsText}
            value={mainImage}
            onChange={(selection) => edit('mainImage', selection)}
          />
        </DialogSection>

        <DialogSection
          section="sellingPoint"
          label={t('workflowAutomation.enableSellingPointConversion')}
          hint={missing(definitions.selling_point_conversion)}
          on={sellingPoint.enabled}
          missing={missingIn('sellingPoint')}
          onToggle={(enabled) => edit('sellingPoint', { enabled })}
        >
          <ChoiceSelect field="platform" label={f('ecommercePlatform')} placeholder={f('selectPlatform')} choice={r.sellingPoint.platform} onChange={(platformId) => edit('sellingPoint', { platformId })} />
          <ChoiceSelect field="model" label={f('model')} placeholder={f('selectModel')} choice={r.sellingPoint.model} onChange={(modelKey) => edit('sellingPoint', { modelKey })} />
          <ChoiceSelect field="language" label={f('generationLanguage')} placeholder={f('selectLanguage')} choice={r.sellingPoint.language} onChange={(language) => edit('sellingPoint', { language })} />
          <ChoiceSelect field="ratio" label={f('aspectRatio')} placeholder={f('selectRatio')} choice={r.sellingPoint.ratio} onChange={(ratio) => edit('sellingPoint', { ratio })} />
          <CountInput field="count" label={t('workflowAutomation.conversionCount')} value={sellingPoint.count} onChange={(count) => edit('sellingPoint', { count })} />
        </DialogSection>

        <DialogSection
          section="detailImage"
          label={t('workflowAutomation.enableDetailImage')}
          hint={missing(definitions.detail_image) ?? t('workflowAutomation.detailMultiScreen')}
          on={detailImage.enabled}
          missing={missingIn('detailImage')}
          onToggle={(enabled) => edit('detailImage', { enabled })}
        >
          <ChoiceSelect field="platform" label={f('ecommercePlatform')} placeholder={f('selectPlatform')} choice={r.detailImage.platform} onChange={(platformId) => edit('detailImage', { platformId })} />
          <ChoiceSelect field="model" label={f('model')} placeholder={f('selectModel')} choice={r.detailImage.model} onChange={(modelKey) => edit('detailImage', { modelKey })} />
          <ChoiceSelect field="language" label={f('generationLanguage')} placeholder={f('selectLanguage')} choice={r.detailImage.language} onChange={(language) => edit('detailImage', { language })} />
          <ChoiceSelect field="screenRatio" label={t('workflowAutomation.screenRatio')} placeholder={f('selectRatio')} choice={r.detailImage.screenRatio} onChange={(screenRatio) => edit('detailImage', { screenRatio })} />
          <SelectionFields
            field="detailScreens"
            sourceLabel={t('workflowAutomation.screenSource')}
            manualLabel={t('workflowAutomation.manualScreen')}
            countLabel={t('workflowAutomation.detailImageCount')}
            options={lists.detailImageTypes}
            noOptionsText={noOptionsText}
            value={detailImage}
            onChange={(selection) => edit('detailImage', selection)}
          />
        </DialogSection>

        <DialogSection
          section="amazonAPlus"
          label={t('workflowAutomation.enableAmazonAPlus')}
          hint={missing(definitions.amazon_a_plus)}
          on={amazonAPlus.enabled}
          missing={missingIn('amazonAPlus')}
          onToggle={(enabled) => edit('amazonAPlus', { enabled })}
        >
          <ChoiceSelect field="model" label={f('model')} placeholder={f('selectModel')} choice={r.amazonAPlus.model} onChange={(modelKey) => edit('amazonAPlus', { modelKey })} />
          <ChoiceSelect field="language" label={f('generationLanguage')} placeholder={f('selectLanguage')} choice={r.amazonAPlus.language} onChange={(language) => edit('amazonAPlus', { language })} />
          <ChoiceSelect field="ratio" label={f('aspectRatio')} placeholder={f('selectRatio')} choice={r.amazonAPlus.ratio} onChange={(ratio) => edit('amazonAPlus', { ratio })} />
          <SelectionFields
            field="modules"
            sourceLabel={t('workflowAutomation.moduleSource')}
            manualLabel={t('workflowAutomation.manualModule')}
            countLabel={t('workflowAutomation.moduleCountMax')}
            options={lists.amazonAPlusModules}
            noOptionsText={noOptionsText}
            value={amazonAPlus}
            onChange={(selection) => edit('amazonAPlus', selection)}
          />
        </DialogSection>

        <DialogSection
          section="mainVideo"
          label={t('workflowAutomation.enableMainProductVideo')}
          hint={missing(definitions.main_product_video)}
          on={mainVideo.enabled}
          missing={missingIn('mainVideo')}
          onToggle={(enabled) => edit('mainVideo', { enabled })}
        >
          <ChoiceSelect field="model" label={f('model')} placeholder={f('selectModel')} choice={r.mainVideo.model} onChange={(modelKey) => edit('mainVideo', { modelKey })} />
          <ChoiceSelect field="language" label={f('generationLanguage')} placeholder={f('selectLanguage')} choice={r.mainVideo.language} onChange={(language) => edit('mainVideo', { language })} />
          <ChoiceSelect field="resolution" label={f('resolution')} placeholder={f('resolution')} choice={r.mainVideo.resolution} onChange={(resolution) => edit('mainVideo', { resolution })} />
          <ChoiceSelect field="ratio" label={f('ratio')} placeholder={f('selectRatio')} choice={r.mainVideo.ratio} onChange={(ratio) => edit('mainVideo', { ratio })} />
          <ChoiceSelect field="duration" label={t('workflowAutomation.durationSeconds')} placeholder={f('selectDuration')} choice={r.mainVideo.duration} onChange={(duration) => edit('mainVideo', { duration })} />
          <ChoiceSelect field="narration" label={t('workflowAutomation.narrationLabel')} placeholder={t('workflowAutomation.narrationLabel')} choice={r.mainVideo.narration} onChange={(narration) => edit('mainVideo', { narration })} />
          <ChoiceSelect field="subtitles" label={t('workflowAutomation.subtitlesLabel')} placeholder={t('workflowAutomation.subtitlesLabel')} choice={r.mainVideo.subtitles} onChange={(subtitles) => edit('mainVideo', { subtitles })} />
          <TickList field="shots" label={t('workflowAutomation.mainVideoShots')} options={lists.mainVideoTypes} noOptionsText={noOptionsText} ticked={mainVideo.ticked} onChange={(ticked) => edit('mainVideo', { ticked })} />
        </DialogSection>

        <DialogSection
          section="spokenVideo"
          label={t('workflowAutomation.enableSpokenCommerceVideo')}
          hint={missing(definitions.spoken_commerce_video)}
          on={spokenVideo.enabled}
          missing={missingIn('spokenVideo')}
          onToggle={(enabled) => edit('spokenVideo', { enabled })}
        >
          <ChoiceSelect field="model" label={f('model')} placeholder={f('selectModel')} choice={r.spokenVideo.model} onChange={(modelKey) => edit('spokenVideo', { modelKey })} />
          <ChoiceSelect field="gender" label={f('hostGender')} placeholder={t('workflowAutomation.genderPlaceholder')} choice={r.spokenVideo.gender} onChange={(gender) => edit('spokenVideo', { gender })} />
          <ChoiceSelect field="skinTone" label={f('hostSkinTone')} placeholder={t('workflowAutomation.skinPlaceholder')} choice={r.spokenVideo.skinTone} onChange={(skinTone) => edit('spokenVideo', { skinTone })} />
          <ChoiceSelect field="ageStage" label={f('hostAgeStage')} placeholder={t('workflowAutomation.agePlaceholder')} choice={r.spokenVideo.ageStage} onChange={(ageStage) => edit('spokenVideo', { ageStage })} />
          <ChoiceSelect field="race" label={f('hostRace')} placeholder={t('workflowAutomation.racePlaceholder')} choice={r.spokenVideo.race} onChange={(race) => edit('spokenVideo', { race })} />
          <ChoiceSelect field="language" label={f('generationLanguage')} placeholder={f('selectLanguage')} choice={r.spokenVideo.language} onChange={(language) => edit('spokenVideo', { language })} />
          <ChoiceSelect field="resolution" label={f('resolution')} placeholder={f('resolution')} choice={r.spokenVideo.resolution} onChange={(resolution) => edit('spokenVideo', { resolution })} />
          <ChoiceSelect field="ratio" label={f('ratio')} placeholder={f('selectRatio')} choice={r.spokenVideo.ratio} onChange={(ratio) => edit('spokenVideo', { ratio })} />
          <ChoiceSelect field="duration" label={t('workflowAutomation.durationSeconds')} placeholder={f('selectDuration')} choice={r.spokenVideo.duration} onChange={(duration) => edit('spokenVideo', { duration })} />
        </DialogSection>
      </div>

      <div className="wf-dialog-footer">
        <p className="hint" data-testid="wf-points-estimate">
          {total === null
            ? t('workflowAutomation.pointsEstimatePending', { balance })
            : t('workflowAutomation.pointsEstimateFooter', { total, perTask, count: files.length, balance })}
        </p>
        {total !== null && total > balance && (
          <p className="error-text" role="alert">
            {t('workflowAutomation.insufficientPointsEstimate', { total, balance })}
          </p>
        )}
        {!busy && <MissingNote text={missingIn('run')['']} />}
        {!busy && shownBlockers.some((blocker) => blocker.section !== 'run') && (
          <MissingNote text={t('workflowAutomation.runBlocked.summary')} />
        )}
        <DialogActions closeLabel={t('common.cancel')}>
          <button type="button" className="button button-primary" disabled={!confirmable} onClick={() => void confirm()}>
            {busy && <span className="spinner" aria-hidden />}
            {t('workflowAutomation.confirmExecute')}
          </button>
        </DialogActions>
      </div>
    </DialogFrame>
  )
}
