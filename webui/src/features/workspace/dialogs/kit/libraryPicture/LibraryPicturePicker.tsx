// Picks a picture from a library (scenes, models) or uploads one.
import { Upload } from 'lucide-react'
import { useState, type KeyboardEvent } from 'react'
import { useTranslation } from 'react-i18next'
import { toast } from 'sonner'
import { DialogFrame } from '../../../../../shared/ui/DialogFrame'
import { pictureUrl } from '../FeatureDialogFrame'
import {
  choiceOfItem,
  choiceTitle,
  noPictureChoice,
  pickUploadedPicture,
  shownLibraryPictures,
  type LibraryPicture,
  type PictureChoice,
} from './libraryPicture'
import { errorObjectMessageOf } from '../submitSteps'

// The translation keys of one library's texts.
export interface LibraryPickerTexts {
  search: string
  uploadTooltip: string
  loading: string
  empty: string
  invalid: string
  selectFailed: string
  selected: string
  preview: string
}

export interface LibraryPicturePickerProps {
  items: LibraryPicture[]
  loading: boolean
  search: string
  onSearchChange: (text: string) => void
  choice: PictureChoice
  onChoiceChange: (choice: PictureChoice) => void
  preview: string
  onPreviewChange: (path: string) => void
  // Cache-busting version when no library item is chosen.
  fallbackVersion: string
  // How the chosen picture is versioned: by the chosen item's `updatedAt`, else
  // `fallbackVersion` ("item", the default); or not at all in its panel and by
  // `fallbackVersion` in the preview ("previewOnly").
  versioning?: 'item' | 'previewOnly'
  texts: LibraryPickerTexts
}

export function LibraryPicturePicker(p: LibraryPicturePickerProps) {
  const { t } = useTranslation()
  const [uploading, setUploading] = useState(false)
  const shown = shownLibraryPictures(p.items, p.search)
  const chosenItem = p.choice.selectedId === null ? undefined : p.items.find((item) => item.id === p.choice.selectedId)
  const itemVersion = chosenItem?.updatedAt || p.fallbackVersion
  const panelVersion = p.versioning === 'previewOnly' ? '' : itemVersion
  const previewVersion = p.versioning === 'previewOnly' ? p.fallbackVersion : itemVersion
  const title = choiceTitle(p.choice, p.items) || t(p.texts.selected)

  const upload = async () => {
    setUploading(true)
    try {
      const picked = await pickUploadedPicture()
      if (picked === null) toast.warning(t(p.texts.invalid))
      else if (picked) p.onChoiceChange(picked)
    } catch (error) {
      toast.error(errorObjectMessageOf(error, t(p.texts.selectFailed)))
    } finally {
      setUploading(false)
    }
  }
  const openPreview = () => p.onPreviewChange(p.choice.picture)
  const onPreviewKey = (event: KeyboardEvent) => {
    if (event.key !== 'Enter' && event.key !== ' ') return
    event.preventDefault()
    openPreview()
  }

  return (
    <div className="library-picker">
      <div className="library-picker-bar">
        <input
          type="search"
          className="input"
          value={p.search}
          placeholder={t(p.texts.search)}
          onChange={(event) => p.onSearchChange(event.target.value)}
        />
        <button type="button" className="button" title={t(p.texts.uploadTooltip)} disabled={uploading} onClick={() => void upload()}>
          <Upload size={14} aria-hidden />
          {t('productWorkspace.shared.upload')}
        </button>
      </div>
      {p.loading ? (
        <p className="library-picker-status">
          <span className="spinner" aria-hidden />
          {t(p.texts.loading)}
        </p>
      ) : shown.length === 0 ? (
        <p className="library-picker-status">{t(p.texts.empty)}</p>
      ) : (
        <div className="library-picker-grid">
          {shown.map((item) => (
            <button
              key={item.id}
              type="button"
              className={item.imagePath === p.choice.picture ? 'library-picker-card selected' : 'library-picker-card'}
              aria-pressed={item.imagePath === p.choice.picture}
              onClick={() => p.onChoiceChange(choiceOfItem(item))}
            >
              <img src={pictureUrl(item.imagePath, item.updatedAt)} alt="" />
              <span>{item.name}</span>
            </button>
          ))}
        </div>
      )}
      {p.choice.picture && (
        <div className="library-picker-chosen">
          <img
            src={pictureUrl(p.choice.picture, panelVersion)}
            alt={title}
            role="button"
            tabIndex={0}
            onClick={openPreview}
            onKeyDown={onPreviewKey}
          />
          <span className="library-picker-title">{title}</span>
          <button type="button" className="button" onClick={() => p.onChoiceChange(noPictureChoice)}>
            {t('productWorkspace.shared.clear')}
          </button>
        </div>
      )}
      <DialogFrame
        open={p.preview !== ''}
        onOpenChange={(open) => {
          if (!open) p.onPreviewChange('')
        }}
        title={t(p.texts.preview)}
        closeLabel={t('productWorkspace.featureDialog.close')}
        className="library-picker-preview"
      >
        {p.preview && <img src={pictureUrl(p.preview, previewVersion)} alt={title} />}
      </DialogFrame>
    </div>
  )
}
