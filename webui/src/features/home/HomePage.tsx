import { LogOut } from 'lucide-react'
import { useEffect, useState } from 'react'
import { useTranslation } from 'react-i18next'
import type { Theme } from '../../shared/theme/theme'
import { ConfirmDialog } from '../../shared/ui/ConfirmDialog'
import { cloudAuth } from '../auth/cloudAuth'
import { profileFields, type AuthSession } from '../auth/session'

interface Props {
  session: AuthSession
  theme: Theme
  accessToken: string
  onSignOut: () => void
  onPatchSession: (patch: Partial<AuthSession>) => void
  onToggleTheme: () => void
}

// The frame of the pages; the navigation, top bar and dashboard fill it in.
export function HomePage({ session, accessToken, onSignOut, onPatchSession }: Props) {
  const { t, i18n } = useTranslation()
  const [confirmOpen, setConfirmOpen] = useState(false)

  useEffect(() => {
    if (!accessToken) return
    let cancelled = false
    cloudAuth
      .fetchProfile(accessToken)
      .then((profile) => {
        if (!cancelled) onPatchSession(profileFields(profile))
      })
      .catch(() => undefined)
    return () => {
      cancelled = true
    }
  }, [accessToken, onPatchSession])

  return (
    <div className="desktop-shell">
      <header className="top-bar">
        <h1>{t('common.appName')}</h1>
        <div className="top-bar-user">
          <span data-testid="user-nickname">{session.nickname?.trim() || t('topbar.userMenu')}</span>
          <span className="points-pill" title={t('topbar.pointsBalanceTitle')} data-testid="points-balance">
            {typeof session.pointsBalance === 'number'
              ? new Intl.NumberFormat(i18n.language, { maximumFractionDigits: 0 }).format(session.pointsBalance)
              : '—'}{' '}
            {t('common.points')}
          </span>
          <button type="button" className="button" onClick={() => setConfirmOpen(true)}>
            <LogOut size={16} aria-hidden /> {t('auth.logoutTitle')}
          </button>
        </div>
      </header>
      <ConfirmDialog
        open={confirmOpen}
        title={t('auth.logoutTitle')}
        description={t('auth.logoutDescription')}
        cancelLabel={t('common.cancel')}
        confirmLabel={t('auth.logoutConfirm')}
        onOpenChange={setConfirmOpen}
        onConfirm={onSignOut}
      />
    </div>
  )
}
