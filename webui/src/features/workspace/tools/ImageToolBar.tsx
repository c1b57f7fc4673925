// The tool bar above the single selected image: the feature buttons, and in a
// feature's state its selects, fields and confirm button.
import type { FormOption } from '../../../shared/forms/taskFormState'
import type { EditChoices, OneStepFeature } from './editChecks'
import { ConfirmButton, ToolSelect } from './ToolSelect'

export type ToolMode = 'default' | OneStepFeature

export interface FeatureSelects {
  model: FormOption[]
  angle: FormOption[]
  sourceLang: FormOption[]
  targetLang: FormOption[]
}

export interface ImageToolBarProps {
  mode: ToolMode
  onModeChange(mode: ToolMode): void
  // Choices with every select resolved against its options.
  choices: Record<OneStepFeature, EditChoices>
  selects: Record<OneStepFeature, FeatureSelects>
  costs: Record<OneStepFeature, number>
  submitting: Partial<Record<OneStepFeature, boolean>>
  onChoice(feature: OneStepFeature, patch: Partial<EditChoices>): void
  onSubmit(feature: OneStepFeature): void
  onTextEdit?: () => void
  onFreeEdit?: () => void
  onCrop?: () => void
  textEditBusy?: boolean
  t(key: string, params?: Record<string, unknown>): string
}

export const oneStepFeatures: OneStepFeature[] = ['removeBackground', 'imageEnhance', 'angleAdjust', 'imageTranslate']

export function ImageToolBar(props: ImageToolBarProps) {
  const { t, mode } = props
  const tool = (key: string) => t(`productWorkspace.tools.${key}`)
  const label = (feature: OneStepFeature) => t(`productWorkspace.features.${feature}`)
  const stop = (event: React.PointerEvent | React.WheelEvent) => event.stopPropagation()

  if (mode === 'default') {
    const button = (key: string, text: string, onClick: (() => void) | undefined, busy = false) =>
      onClick && (
        <button key={key} type="button" className="workspace-tool-button" disabled={busy} onClick={onClick}>
          {busy && <span className="spinner workspace-menu-spinner" aria-hidden />}
          {text}
        </button>
      )
    const open = (feature: OneStepFeature) => () => props.onModeChange(feature)
    return (
      <div role="toolbar" aria-label={tool('imageTools')} className="workspace-image-toolbar" onPointerDown={stop} onWheel={stop}>
        {button('removeBackground', label('removeBackground'), open('removeBackground'))}
        {button('imageEnhance', label('imageEnhance'), open('imageEnhance'))}
        {button('angleAdjust', label('angleAdjust'), open('angleAdjust'))}
        {button('textEdit', tool('textEdit'), props.onTextEdit, props.textEditBusy)}
        {button('imageTranslate', label('imageTranslate'), open('imageTranslate'))}
        {button('freeEdit', tool('freeEdit'), props.onFreeEdit)}
        {button('crop', tool('crop'), props.onCrop)}
      </div>
    )
  }

  const feature = mode
  const choices = props.choices[feature]
  const selects = props.selects[feature]
  const set = (patch: Partial<EditChoices>) => props.onChoice(feature, patch)
  const modelSelect = (
    <ToolSelect
      label={tool('modelPlaceholder')}
      options={selects.model}
      value={choices.modelKey}
      placeholder={feature === 'removeBackground' ? tool('selectModelPlaceholder') : tool('modelPlaceholder')}
      emptyPlaceholder={tool('noModelOptions')}
      onChange={(modelKey) => set({ modelKey })}
    />
  )
  const cost = props.costs[feature]
  return (
    <div
      role="toolbar"
      aria-label={label(feature)}
      className="workspace-image-toolbar"
      data-feature={feature}
      onPointerDown={stop}
      onWheel={stop}
    >
      <button type="button" className="workspace-tool-button" onClick={() => props.onModeChange('default')}>
        {tool('back')}
      </button>
      {modelSelect}
      {feature === 'removeBackground' && (
        <input
          className="workspace-tool-input"
          placeholder={tool('keepSubject')}
          aria-label={tool('keepSubject')}
          value={choices.keepSubject ?? ''}
          onChange={(event) => set({ keepSubject: event.target.value })}
        />
      )}
      {feature === 'angleAdjust' && (
        <ToolSelect
          label={tool('selectTargetAngle')}
          options={selects.angle}
          value={choices.anglePreset ?? ''}
          placeholder={tool('selectTargetAngle')}
          emptyPlaceholder={tool('noOptions')}
          onChange={(anglePreset) => set({ anglePreset })}
        />
      )}
      {feature === 'imageTranslate' && (
        <>
          <ToolSelect
            label={tool('sourceLanguage')}
            options={selects.sourceLang}
            value={choices.sourceLang ?? ''}
            placeholder={tool('sourceLanguage')}
            emptyPlaceholder={tool('noOptions')}
            onChange={(sourceLang) => set({ sourceLang })}
          />
          <span aria-hidden>→</span>
          <ToolSelect
            label={tool('targetLanguage')}
            options={selects.targetLang}
            value={choices.targetLang ?? ''}
            placeholder={tool('targetLanguage')}
            emptyPlaceholder={tool('noOptions')}
            onChange={(targetLang) => set({ targetLang })}
          />
          <label className="workspace-tool-switch">
            <input
              type="checkbox"
              role="switch"
              checked={choices.ignoreProduct ?? true}
              onChange={(event) => set({ ignoreProduct: event.target.checked })}
            />
            {tool('ignorePackagingText')}
          </label>
        </>
      )}
      <ConfirmButton
        cost={cost}
        submitting={Boolean(props.submitting[feature])}
        onClick={() => props.onSubmit(feature)}
        texts={{ confirm: tool('confirm'), processing: tool('processing'), cost: t('productWorkspace.tools.costTitle', { cost }) }}
      />
    </div>
  )
}
