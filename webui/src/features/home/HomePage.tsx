import { LogOut } from 'lucide-react'
import { useEffect, useMemo, useState } from 'react'
import { useTranslation } from 'react-i18next'
import type { Theme } from '../../shared/theme/theme'
import { ipc } from '../../shared/ipc'
import type { ProductCatalogSnapshot } from '../../shared/ipc/types'
import { ConfirmDialog } from '../../shared/ui/ConfirmDialog'
import { cloudAuth } from '../auth/cloudAuth'
import { profileFields, type AuthSession } from '../auth/session'
import { toolCategories, type CategoryRef, type ViewKey } from './navigation'
import { Sidebar } from './Sidebar'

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
  const [activeView, setActiveView] = useState<string>('start')
  const [activeCategoryId, setActiveCategoryId] = useState<string | null>(null)
  const [catalog, setCatalog] = useState<ProductCatalogSnapshot | null>(null)

  useEffect(() => {
    let alive = true
    ipc
      .listProducts()
      .then((snapshot) => alive && setCatalog(snapshot))
      .catch(() => undefined)
    return () => {
      alive = false
    }
  }, [])

  const categories = useMemo(
    () =>
      catalog
        ? toolCategories(catalog.products, catalog.productCategoryRefs as CategoryRef[], t('toolsPage.uncategorized'))
        : [],
    [catalog, t],
  )

  useEffect(() => {
    if (categories.length > 0 && !categories.some((category) => category.id === activeCategoryId)) {
      setActiveCategoryId(categories[0].id)
    }
  }, [categories, activeCategoryId])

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
      <div className="desktop-body">
        <Sidebar
          activeView={activeView}
          activeToolCategoryId={activeCategoryId}
          toolCategories={categories}
          onChangeView={(view: ViewKey) => setActiveView(view)}
          onSelectToolCategory={(id) => {
            setActiveCategoryId(id)
            setActiveView('tools')
          }}
        />
        <main
          className={activeView === 'start' ? 'desktop-content' : 'desktop-content desktop-content--fixed-header-scroll'}
          data-view={activeView}
        />
      </div>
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
