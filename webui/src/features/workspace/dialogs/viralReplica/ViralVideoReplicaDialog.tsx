// Prepares a new video of the product that copies the shots of a reference
// video; the page runs the storyboard and storyboard-to-video tasks.
import { useTranslation } from 'react-i18next'
import { FeatureDialogFrame } from '../kit/FeatureDialogFrame'
import { LibraryPicturePicker, type LibraryPickerTexts } from '../kit/libraryPicture/LibraryPicturePicker'
import { useViralVideoReplicaDialog, type ViralVideoReplicaDialogProps } from './useViralVideoReplicaDialog'
import { DetailPictures, FlowHint, FlowOverlay, Required, RequiredSelect, SourceVideoField } from '../kit/video/VideoFields'
import { texts } from './viralReplica'

export type { ViralVideoReplicaDialogProps } from './useViralVideoReplicaDialog'
export type { ViralReplicaFlowRequest } from './viralReplica'

const k = (key: string) => `productWorkspace.videoDialogs.${key}`

const characterTexts: LibraryPickerTexts = {
  search: k('searchModelName'),
  uploadTooltip: k('uploadCharacter'),
  loading: k('loading'),
  empty: k('noMatchingModels'),
  invalid: texts.invalidPicture,
  selectFailed: texts.pictureSelectFailed,
  selected: k('characterSelected'),
  preview: k('characterPreview'),
}

export function ViralVideoReplicaDialog(props: ViralVideoReplicaDialogProps) {
  const { t } = useTranslation()
  const s = useViralVideoReplicaDialog(props)
  const { form } = s
  const { product, flowBusy } = props
  const noOptions = t(k('noOptions'))
  const busyText = t(k('generatingStoryboard'))
  return (
    <FeatureDialogFrame
      open={props.open}
      onOpenChange={props.onOpenChange}
      title={t('productWorkspace.shared.viralVideoReplicaGeneration')}
      picture={s.picture}
      pictureVersion={product.updatedAt}
      points={s.points}
      canSubmit={s.canSubmit}
      submitting={flowBusy || s.submitting}
      submittingLabel={busyText}
      submitTitle={t('productWorkspace.shared.pointsEstimate', { cost: s.points })}
      onSubmit={() => void s.submit()}
      className="video-dialog viral-video-replica-dialog"
      overlay={flowBusy && props.open && <FlowOverlay text={busyText} />}
      aside={
        <>
          <SourceVideoField value={form.video} onChange={form.setVideo} token={s.token} product={product} disabled={flowBusy} />
          <section className="feature-dialog-section">
            <h3>{t(k('characterOptional'))}</h3>
            <fieldset className="video-dialog-fieldset" disabled={flowBusy}>
              <LibraryPicturePicker
                items={s.library.items}
                loading={s.library.loading}
                search={s.search}
                onSearchChange={s.setSearch}
                choice={s.character}
                onChoiceChange={s.setCharacter}
                preview={s.preview}
                onPreviewChange={s.setPreview}
                fallbackVersion={product.updatedAt}
                texts={characterTexts}
              />
            </fieldset>
          </section>
          <div className="feature-dialog-row">
            <RequiredSelect
              heading={t(k('storyboardModel'))}
              select={s.storyboardModel}
              placeholder={t('productWorkspace.shared.selectModel')}
              emptyPlaceholder={noOptions}
              disabled={flowBusy}
            />
            <RequiredSelect
              heading={t(k('videoModel'))}
              select={s.videoModel}
              placeholder={t('productWorkspace.shared.selectModel')}
              emptyPlaceholder={noOptions}
              disabled={flowBusy}
            />
          </div>
          <div className="feature-dialog-row">
            <RequiredSelect
              heading={t(k('resolution'))}
              select={s.resolutionSelect}
              placeholder={t(k('selectResolution'))}
              emptyPlaceholder={noOptions}
              disabled={flowBusy}
            />
            <RequiredSelect
              heading={t(k('aspectRatio'))}
              select={s.ratioSelect}
              placeholder={t('productWorkspace.shared.selectRatio')}
              emptyPlaceholder={noOptions}
              disabled={flowBusy}
            />
            <RequiredSelect
              heading={t(k('outputDuration'))}
              select={s.durationSelect}
              placeholder={t(k('selectDuration'))}
              emptyPlaceholder={noOptions}
              disabled={flowBusy}
            />
          </div>
          <section className="feature-dialog-section">
            <h3>
              <Required text={t(k('storyboardScriptPrompt'))} />
              <button type="button" className="button" disabled={!s.canGeneratePrompt} onClick={() => void s.generatePrompt()}>
                {t(s.generating ? 'productWorkspace.shared.generating' : 'productWorkspace.shared.generatePrompt')}
              </button>
            </h3>
            <textarea
              className="input"
              rows={6}
              value={s.script}
              disabled={flowBusy}
              placeholder={t(k('scriptPlaceholder'))}
              onChange={(event) => s.setScript(event.target.value)}
            />
          </section>
          <FlowHint step1Key="productWorkspace.shared.videoScriptStoryboard" step2Key="productWorkspace.shared.storyboardToVideo" />
        </>
      }
    >
      <DetailPictures
        details={form.details}
        token={s.token}
        product={product}
        removeLabelKey={k('removeDetailImage')}
        addLabelKey={k('selectDetailImage')}
        addDisabled={flowBusy}
        removeDisabled={flowBusy}
      />
    </FeatureDialogFrame>
  )
}
