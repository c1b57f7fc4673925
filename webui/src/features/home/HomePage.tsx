import type { ReactNode } from 'react'
import { useTranslation } from 'react-i18next'
import type { Theme } from '../../shared/theme/theme'
import type { AuthSession } from '../auth/session'
import type { ViewKey } from './navigation'
import { Sidebar } from './Sidebar'
import { TopBar } from './TopBar'
import { useHomeShell, type HomeShell } from './useHomeShell'
import './home.css'

export interface HomePageProps {
  session: AuthSession
  theme: Theme
  onSignOut: () => void
  onPatchSession: (patch: Partial<AuthSession>) => void
  onToggleTheme: () => void
}

// The page of each view; a view without one shows the not-found text.
const viewPages: Partial<Record<ViewKey, (shell: HomeShell) => ReactNode>> = {}

export function HomePage({ session, onSignOut, onPatchSession }: HomePageProps) {
  const { t } = useTranslation()
  const shell = useHomeShell({ session, accessToken: session.accessToken ?? '', onPatchSession })
  const page = viewPages[shell.activeView as ViewKey]

  return (
    <div className="desktop-shell">
      <TopBar
        isRetryingRuntime={shell.isRetryingRuntime}
        avatarUrl={session.avatarUrl}
        nickname={session.nickname}
        membership={session.membership}
        pointsBalance={session.pointsBalance}
        points={session.points}
        recentTaskMenuItems={shell.recentTaskMenuItems}
        runtimeStatus={shell.dashboard.runtimeStatus}
        summary={shell.summary}
        onOpenTaskRecords={shell.openTaskRecords}
        onLogout={onSignOut}
        onRetryRuntime={() => void shell.retryRuntime()}
        onRuntimeStatusChange={shell.changeRuntimeStatus}
        onSelectTaskRecord={shell.selectTaskRecord}
      />
      <div className="desktop-body">
        <Sidebar
          activeView={shell.activeView}
          activeToolCategoryId={shell.activeToolCategoryId}
          toolCategories={shell.toolCategories}
          onChangeView={shell.changeView}
          onSelectToolCategory={shell.selectToolCategory}
          workflowAutomationQueuedRunningCount={shell.workflowAutomationQueuedRunningCount}
        />
        <main
          className={
            shell.activeView === 'start' ? 'desktop-content' : 'desktop-content desktop-content--fixed-header-scroll'
          }
          data-view={shell.activeView}
        >
          {page ? page(shell) : <p className="page-not-found">{t('toolsPage.pageNotFound')}</p>}
        </main>
      </div>
    </div>
  )
}
