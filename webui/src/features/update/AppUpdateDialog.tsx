import * as Dialog from '@radix-ui/react-dialog'
import type { MouseEvent } from 'react'
import { useTranslation } from 'react-i18next'
import { ipc } from '../../shared/ipc'
import type { AppReleaseInfo } from '../../shared/ipc/types'
import { formatPublishedAt, sanitizeReleaseNotes } from './releaseNotes'

interface Props {
  open: boolean
  release: AppReleaseInfo | null
  onOpenChange: (open: boolean) => void
}

export function AppUpdateDialog({ open, release, onOpenChange }: Props) {
  const { t } = useTranslation()
  if (!release) return null
  const forced = release.forceUpdate
  const date = formatPublishedAt(release.publishedAt)
  const notes = sanitizeReleaseNotes(release.releaseNotesHtml || t('system.appUpdate.noReleaseNotes'))
  // A followed link would replace the application in its window; the system
  // browser opens it instead.
  const openLink = (event: MouseEvent<HTMLDivElement>) => {
    const link = (event.target as Element).closest('a[href]')
    if (!link) return
    event.preventDefault()
    void ipc.openExternalUrl(link.getAttribute('href') ?? '').catch(() => undefined)
  }
  const refuse = (event: Event) => {
    if (forced) event.preventDefault()
  }
  return (
    <Dialog.Root open={open} onOpenChange={(next) => (forced && !next ? undefined : onOpenChange(next))}>
      <Dialog.Portal>
        <Dialog.Overlay className="dialog-overlay" />
        <Dialog.Content
          className="dialog dialog-small update-dialog"
          onOpenAutoFocus={(event) => event.preventDefault()}
          onEscapeKeyDown={refuse}
          onPointerDownOutside={refuse}
          onInteractOutside={refuse}
        >
          <Dialog.Title className="dialog-title">
            {forced ? t('system.appUpdate.titleForce') : t('system.appUpdate.title')}
          </Dialog.Title>
          <Dialog.Description className="dialog-description">
            {t('system.appUpdate.versionLabel', { version: release.version })}
            {date && t('system.appUpdate.publishedAt', { date })}
          </Dialog.Description>
          <div className="release-notes" onClick={openLink} dangerouslySetInnerHTML={{ __html: notes }} />
          <div className="dialog-actions">
            {!forced && (
              <button type="button" className="button" onClick={() => onOpenChange(false)}>
                {t('system.appUpdate.later')}
              </button>
            )}
            <button
              type="button"
              className="button button-primary"
              onClick={() => void ipc.openExternalUrl(release.downloadUrl).catch(() => undefined)}
            >
              {t('system.appUpdate.download')}
            </button>
          </div>
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  )
}
