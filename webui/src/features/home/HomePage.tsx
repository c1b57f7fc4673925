import { useEffect, useMemo, useState } from 'react'
import { useTranslation } from 'react-i18next'
import type { Theme } from '../../shared/theme/theme'
import { ipc } from '../../shared/ipc'
import type { ProductCatalogSnapshot } from '../../shared/ipc/types'
import { cloudAuth } from '../auth/cloudAuth'
import { profileFields, type AuthSession } from '../auth/session'
import { toolCategories, type CategoryRef, type ViewKey } from './navigation'
import { Sidebar } from './Sidebar'
import { TopBar } from './TopBar'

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
  const { t } = useTranslation()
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
      <TopBar
        avatarUrl={session.avatarUrl}
        nickname={session.nickname}
        membership={session.membership}
        pointsBalance={session.pointsBalance}
        points={session.points}
        onLogout={onSignOut}
      />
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
    </div>
  )
}
