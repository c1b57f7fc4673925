import { ImagePlus, X } from 'lucide-react'
import { useTranslation } from 'react-i18next'
import { toast } from 'sonner'
import { toAssetUrl } from '../ipc'
import type { TaskFormField } from '../ipc/types'
import { defaultImageExtensions, effectiveMaxFileSize, fileNameOf, formatByteSize, mergePaths, normalizeExtensions } from './mediaFiles'
import { errorMessageOf, pickAndValidateFiles } from './pickFiles'

interface Props {
  field: TaskFormField
  value: unknown
  onChange: (value: string | string[]) => void
}

const asList = (value: unknown): string[] =>
  Array.isArray(value) ? value.filter((v): v is string => typeof v === 'string' && v !== '') : typeof value === 'string' && value ? [value] : []

export function ImageSelectField({ field, value, onChange }: Props) {
  const { t } = useTranslation()
  const own = normalizeExtensions(field.fileExt)
  const extensions = own ?? defaultImageExtensions
  const maxSize = effectiveMaxFileSize(field.maxFileSize)
  const multiple = field.multiple === true
  const paths = asList(value)
  const formats = own ? own.map((e) => `.${e}`).join(', ') : t('task.imageSelect.commonImageFormats')

  async function pick() {
    try {
      const result = await pickAndValidateFiles(
        { multiple, filterName: t('task.imageSelect.imagesFilter'), extensions },
        maxSize,
      )
      if (!result) return
      const accepted = result.accepted.map((entry) => entry.path)
      if (accepted.length === 0) {
        toast.warning(t('task.imageSelect.noMatchingImages'))
        return
      }
      onChange(multiple ? mergePaths(paths, accepted).paths : accepted[0])
    } catch (error) {
      toast.error(errorMessageOf(error) ?? t('task.imageSelect.pickFailed'))
    }
  }

  const thumbnail = (path: string, removeLabel: string, remove: () => void) => (
    <div key={path} className="thumbnail" title={path}>
      <img src={toAssetUrl(path)} alt={fileNameOf(path)} />
      <button type="button" className="thumbnail-remove" aria-label={removeLabel} onClick={remove}>
        <X size={12} aria-hidden />
      </button>
    </div>
  )
  const addSlot = (
    <button type="button" className="thumbnail add-slot" aria-label={t('task.imageSelect.pickImageAria')} onClick={() => void pick()}>
      <ImagePlus size={20} aria-hidden />
    </button>
  )

  return (
    <div className="image-select">
      <p className="hint">
        {t('task.imageSelect.supportedFormats', { formats })} · {t('task.imageSelect.maxPerImage', { size: formatByteSize(maxSize) })}
      </p>
      {multiple ? (
        <>
          {paths.length > 0 && (
            <div className="row-between">
              <span className="hint">{t('task.imageSelect.selectedCount', { count: paths.length })}</span>
              <button type="button" className="link-button" onClick={() => onChange([])}>
                {t('task.imageSelect.clearAll')}
              </button>
            </div>
          )}
          <div className="thumbnails">
            {paths.map((path) =>
              thumbnail(path, t('task.imageSelect.removeImageAria'), () => onChange(paths.filter((p) => p !== path))),
            )}
            {addSlot}
          </div>
        </>
      ) : (
        <div className="thumbnails">
          {paths[0] ? thumbnail(paths[0], t('task.imageSelect.removeAndRepickAria'), () => onChange('')) : addSlot}
        </div>
      )}
    </div>
  )
}
