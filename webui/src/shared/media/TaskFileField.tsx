import { FilePlus, FolderPlus, Trash2 } from 'lucide-react'
import { useEffect, useRef, useState } from 'react'
import { useTranslation } from 'react-i18next'
import { toast } from 'sonner'
import { ipc } from '../ipc'
import type { TaskFileEntry, TaskFormField } from '../ipc/types'
import { ConfirmDialog } from '../ui/ConfirmDialog'
import { fileExtensionLabel, formatByteSize, maxTaskFiles, mergePaths, normalizeExtensions } from './mediaFiles'
import { errorMessageOf, pickAndValidateFiles } from './pickFiles'

interface Props {
  field: TaskFormField
  value: unknown
  onChange: (value: string[]) => void
}

interface Tooltip {
  text: string
  left: number
  top: number
  width: number
}

const hoverDelayMs = 200

// Places the whole-path tooltip under its cell, inside the window.
export function tooltipBox(cell: { left: number; bottom: number }, windowWidth: number) {
  const width = Math.floor(Math.min(680, windowWidth * 0.8))
  const left = Math.min(Math.max(cell.left, 8), windowWidth - width - 8)
  return { width, left, top: cell.bottom + 8 }
}

export function TaskFileField({ field, value, onChange }: Props) {
  const { t } = useTranslation()
  const extensions = normalizeExtensions(field.fileExt)
  const maxSize = typeof field.maxFileSize === 'number' ? field.maxFileSize : undefined
  const multiple = field.multiple === true
  const paths = Array.isArray(value) ? value.filter((v): v is string => typeof v === 'string') : []
  const [sizes, setSizes] = useState<Record<string, number>>({})
  const [confirming, setConfirming] = useState(false)
  const [tooltip, setTooltip] = useState<Tooltip | null>(null)
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined)

  useEffect(() => () => clearTimeout(timer.current), [])

  function addEntries(entries: TaskFileEntry[]) {
    setSizes((known) => ({ ...known, ...Object.fromEntries(entries.map((e) => [e.path, e.sizeBytes])) }))
    const added = entries.map((e) => e.path)
    if (added.length === 0) return
    if (!multiple) {
      onChange([added[0]])
      return
    }
    const { paths: next, overflow } = mergePaths(paths, added, maxTaskFiles)
    if (overflow) toast.warning(t('task.taskFile.maxFilesLimit', { count: maxTaskFiles }))
    onChange(next)
  }

  async function addFiles() {
    try {
      const result = await pickAndValidateFiles(
        { multiple, filterName: t('task.taskFile.allowedFiles'), extensions },
        maxSize,
      )
      if (!result) return
      if (result.accepted.length === 0) toast.warning(t('task.taskFile.noMatchingFiles'))
      addEntries(result.accepted)
    } catch (error) {
      toast.error(errorMessageOf(error) ?? t('task.taskFile.addFilesFailed'))
    }
  }

  async function addFolder() {
    try {
      const folder = await ipc.openFileDialog({ directory: true, multiple: false })
      if (typeof folder !== 'string') return
      const found = await ipc.scanTaskFilesInDirectory(folder, extensions, maxSize)
      if (found.length === 0) toast.warning(t('task.taskFile.noMatchingFilesInFolder'))
      addEntries(found)
    } catch (error) {
      toast.error(errorMessageOf(error) ?? t('task.taskFile.addFolderFailed'))
    }
  }

  function remove(path: string) {
    setSizes(({ [path]: _dropped, ...rest }) => rest)
    onChange(paths.filter((p) => p !== path))
  }

  function hoverPath(path: string, cell: HTMLElement) {
    clearTimeout(timer.current)
    timer.current = setTimeout(() => {
      const rect = cell.getBoundingClientRect()
      setTooltip({ text: path, ...tooltipBox(rect, window.innerWidth) })
    }, hoverDelayMs)
  }

  function leavePath() {
    clearTimeout(timer.current)
    setTooltip(null)
  }

  const showConstraints = Boolean(extensions) || (maxSize ?? 0) > 0 || multiple
  return (
    <div className="task-file">
      <div className="row-between">
        <div className="button-row">
          <button type="button" className="button" onClick={() => void addFiles()}>
            <FilePlus size={14} aria-hidden />
            {t('task.taskFile.addFile')}
          </button>
          {multiple && (
            <button type="button" className="button" onClick={() => void addFolder()}>
              <FolderPlus size={14} aria-hidden />
              {t('task.taskFile.addFolder')}
            </button>
          )}
        </div>
        <button type="button" className="link-button" disabled={paths.length === 0} onClick={() => setConfirming(true)}>
          {t('task.taskFile.clearAll')}
        </button>
      </div>
      {showConstraints && (
        <p className="hint">
          {extensions && `${t('task.taskFile.supportedExtensions')} ${extensions.map((e) => `.${e}`).join(', ')} `}
          {(maxSize ?? 0) > 0 && `${t('task.taskFile.sizeLimit')} ${formatByteSize(maxSize)} `}
          {multiple && t('task.taskFile.maxFilesHint', { count: maxTaskFiles })}
        </p>
      )}
      {paths.length === 0 ? (
        <p className="empty">{t('task.taskFile.empty')}</p>
      ) : (
        <>
          <table className="file-table" aria-label={t('task.taskFile.selectedFilesTable', { label: field.label })}>
            <thead>
              <tr>
                <th>{t('task.taskFile.columnPath')}</th>
                <th>{t('task.taskFile.columnExtension')}</th>
                <th>{t('task.taskFile.columnSize')}</th>
                <th>{t('task.taskFile.columnActions')}</th>
              </tr>
            </thead>
            <tbody>
              {paths.map((path) => (
                <tr key={path}>
                  <td className="path-cell" onMouseEnter={(e) => hoverPath(path, e.currentTarget)} onMouseLeave={leavePath}>
                    {path}
                  </td>
                  <td>{fileExtensionLabel(path)}</td>
                  <td>{path in sizes ? formatByteSize(sizes[path]) : '-'}</td>
                  <td>
                    <button type="button" className="icon-button" aria-label={t('task.taskFile.deleteFile')} onClick={() => remove(path)}>
                      <Trash2 size={14} aria-hidden />
                    </button>
                  </td>
                </tr>
              ))}
            </tbody>
          </table>
          <p className="hint">{t('task.taskFile.totalAdded', { count: paths.length })}</p>
        </>
      )}
      {tooltip && (
        <div role="tooltip" className="tooltip" style={{ position: 'fixed', left: tooltip.left, top: tooltip.top, width: tooltip.width }}>
          {tooltip.text}
        </div>
      )}
      <ConfirmDialog
        open={confirming}
        onOpenChange={setConfirming}
        title={t('task.taskFile.confirmClearAllTitle')}
        description={t('task.taskFile.confirmClearAllDesc', { count: paths.length })}
        cancelLabel={t('common.cancel')}
        confirmLabel={t('task.taskFile.confirmClear')}
        onConfirm={() => {
          setSizes({})
          onChange([])
        }}
      />
    </div>
  )
}
