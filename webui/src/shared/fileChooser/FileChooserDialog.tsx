import { ArrowUp, File, Folder, FolderCog, House } from 'lucide-react'
import { useCallback, useEffect, useRef, useState, useSyncExternalStore } from 'react'
import { useTranslation } from 'react-i18next'
import { describeFailure, type DescribedFailure } from '../i18n/backendMessages'
import { ipc } from '../ipc'
import type { FileDialogOptions, FolderListing } from '../ipc/types'
import { DialogFrame } from '../ui/DialogFrame'
import { answerOf, extensionsOf, isAbsolutePath, splitPath, toggleSelection } from './fileChoice'
import { currentFileChoice, settleFileChoice, subscribeFileChoice, type FileChoiceRequest } from './fileChooserRequests'

// The served host's open dialog: browses the folders the backend lists and
// answers the page's request as the native dialog would.
export function FileChooserHost() {
  const request = useSyncExternalStore(subscribeFileChoice, currentFileChoice)
  return request ? <FileChooserDialog key={request.id} request={request} /> : null
}

function titleKey(options: Readonly<FileDialogOptions>): string {
  if (options.directory) return 'fileChooser.titleFolder'
  return options.multiple ? 'fileChooser.titleFiles' : 'fileChooser.titleFile'
}

function FileChooserDialog({ request }: { request: FileChoiceRequest }) {
  const { t } = useTranslation()
  const { id, options } = request
  const [listing, setListing] = useState<FolderListing | null>(null)
  const [typed, setTyped] = useState('')
  const [selected, setSelected] = useState<string[]>([])
  const [error, setError] = useState<DescribedFailure | null>(null)
  const [workspace, setWorkspace] = useState<string | null>(null)
  const extensions = extensionsOf(options)
  const directory = options.directory === true
  const multiple = options.multiple === true

  const list = useCallback(
    (path: string | null) => ipc.listFolder(path, extensionsOf(options), options.directory === true),
    [options],
  )

  // Whether the path was typed in since the last request: a listing that
  // arrives then leaves the typed text alone.
  const edited = useRef(false)
  const show = useCallback((next: FolderListing, keep: string[] = []) => {
    setListing(next)
    if (!edited.current) setTyped(next.path)
    setSelected(keep)
    setError(null)
  }, [])

  // A typed path opens its folder; a file path in a file dialog opens its
  // folder with the file selected, when the filter lists it. Only the latest
  // request is shown: an earlier listing that answers late is dropped.
  const latest = useRef(0)
  const open = useCallback(
    async (path: string | null) => {
      const ticket = ++latest.current
      edited.current = false
      const current = () => ticket === latest.current
      if (path !== null && !isAbsolutePath(path)) {
        setError({ message: t('fileChooser.notAbsolute') })
        return
      }
      try {
        const next = await list(path)
        if (current()) show(next)
        return
      } catch (failure) {
        if (!current()) return
        if (path === null || directory) {
          setError(describeFailure(failure, t('fileChooser.listFailed')))
          return
        }
      }
      const { folder } = splitPath(path)
      try {
        const parent = await list(folder)
        if (!current()) return
        const file = parent.entries.find((entry) => !entry.folder && entry.path === path)
        if (!file) {
          setError({ message: t('fileChooser.notFound', { path }) })
          return
        }
        show(parent, [file.path])
      } catch (failure) {
        if (current()) setError(describeFailure(failure, t('fileChooser.listFailed')))
      }
    },
    [directory, list, show, t],
  )

  useEffect(() => {
    void open(options.defaultPath && isAbsolutePath(options.defaultPath) ? options.defaultPath : null)
    ipc.getWorkspaceDirectory().then(
      (folder) => setWorkspace(folder?.trim() ? folder : null),
      () => setWorkspace(null),
    )
  }, [open, options.defaultPath])

  const answer = answerOf(options, listing?.path ?? null, selected)
  const close = (value: typeof answer) => settleFileChoice(id, value)
  const shown = listing?.entries ?? []

  return (
    <DialogFrame
      open
      onOpenChange={(next) => !next && close(null)}
      title={options.title ?? t(titleKey(options))}
      description={extensions.length > 0 ? t('fileChooser.filter', { extensions: extensions.join(', ') }) : undefined}
      className="file-chooser"
    >
      <div className="file-chooser-places">
        <button type="button" className="button" disabled={!listing?.parent} onClick={() => void open(listing?.parent ?? null)}>
          <ArrowUp size={14} aria-hidden />
          {t('fileChooser.up')}
        </button>
        <button type="button" className="button" onClick={() => void open(null)}>
          <House size={14} aria-hidden />
          {t('fileChooser.home')}
        </button>
        {workspace && (
          <button type="button" className="button" onClick={() => void open(workspace)}>
            <FolderCog size={14} aria-hidden />
            {t('fileChooser.workspace')}
          </button>
        )}
      </div>
      <form
        className="file-chooser-path"
        onSubmit={(event) => {
          event.preventDefault()
          void open(typed.trim())
        }}
      >
        <input
          className="input"
          aria-label={t('fileChooser.pathLabel')}
          placeholder={t('fileChooser.pathPlaceholder')}
          value={typed}
          onChange={(event) => {
            edited.current = true
            setTyped(event.target.value)
          }}
        />
        <button type="submit" className="button">
          {t('fileChooser.go')}
        </button>
      </form>
      {error && (
        <p className="error-text" role="alert">
          {error.message}
          {error.detail && <span className="file-chooser-detail">{error.detail}</span>}
        </p>
      )}
      <ul className="file-chooser-list" aria-label={listing?.path ?? t('common.loading')}>
        {listing && shown.length === 0 && <li className="hint">{t('fileChooser.empty')}</li>}
        {shown.map((entry) => (
          <li key={entry.path}>
            <button
              type="button"
              className={selected.includes(entry.path) ? 'file-chooser-entry is-selected' : 'file-chooser-entry'}
              aria-pressed={entry.folder ? undefined : selected.includes(entry.path)}
              onClick={() =>
                entry.folder ? void open(entry.path) : setSelected((before) => toggleSelection(before, entry.path, multiple))
              }
              onDoubleClick={() => !entry.folder && !multiple && close(entry.path)}
            >
              {entry.folder ? <Folder size={16} aria-hidden /> : <File size={16} aria-hidden />}
              <span>{entry.name}</span>
            </button>
          </li>
        ))}
      </ul>
      {listing?.truncated && <p className="hint">{t('fileChooser.truncated', { count: shown.length })}</p>}
      <div className="dialog-actions">
        {!directory && <span className="hint file-chooser-count">{t('fileChooser.selectedCount', { count: selected.length })}</span>}
        <button type="button" className="button" onClick={() => close(null)}>
          {t('common.cancel')}
        </button>
        <button type="button" className="button button-primary" disabled={answer === null} onClick={() => close(answer)}>
          {directory ? t('fileChooser.chooseFolder') : t('fileChooser.choose')}
        </button>
      </div>
    </DialogFrame>
  )
}
