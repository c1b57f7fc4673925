import { useMemo, type ReactNode } from 'react'
import type { Theme } from '../../shared/theme/theme'
import { AssetLibraryPage } from '../assetLibrary/AssetLibraryPage'
import type { AuthSession } from '../auth/session'
import { WorkflowAutomationEngine, workflowDefinitionsFromCatalog } from '../automation/engine'
import { WorkflowAutomationPage } from '../automation/page'
import { InspirationPage } from '../inspiration'
import { ModelLibraryPage, SceneLibraryPage } from '../imageLibrary/ImageLibraryPage'
import { ProductLibraryPage } from '../productLibrary/ProductLibraryPage'
import { TaskRecordsPage } from '../records/TaskRecordsPage'
import { StartPage } from '../start/StartPage'
import { TaskDialog } from '../tasks'
import { ToolsPage } from '../tools/ToolsPage'
import type { ViewKey } from './navigation'
import { NotFoundPage } from './NotFoundPage'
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

type Definitions = ReturnType<typeof workflowDefinitionsFromCatalog>

// The page of each view; a view without one shows the not-found page.
const viewPages: Partial<Record<ViewKey, (shell: HomeShell, definitions: Definitions) => ReactNode>> = {
  start: (shell) => (
    <StartPage accessToken={shell.accessToken} onProductCreated={(product) => shell.openProductWorkspace(product.id)} />
  ),
  tools: (shell) => (
    <ToolsPage
      error={shell.dashboard.error}
      isRefreshingProducts={shell.dashboard.isRefreshingProducts}
      pageTitle={shell.toolsPageTitle}
      products={shell.categoryProducts}
      onOpenTaskDialog={shell.openTaskDialog}
      onRefreshProducts={() => void shell.dashboard.refreshProducts()}
    />
  ),
  records: (shell) => (
    <TaskRecordsPage
      refreshKey={shell.dashboard.recordsRefreshKey}
      selectedTask={shell.selectedTask}
      onSelectTask={shell.selectTask}
      onRefreshTasks={shell.dashboard.refreshDashboard}
      onRefreshHomeTasksHeader={shell.dashboard.refreshHomeTasksHeader}
      initialExpandedRootId={shell.expandedGroupId}
      onInitialExpandedRootConsumed={shell.clearExpandedGroup}
    />
  ),
  automation: (shell, definitions) => (
    <WorkflowAutomationPage
      session={shell.session}
      definitions={definitions}
      pointsRules={shell.dashboard.pointsRules ?? []}
      onOpenProductWorkspace={shell.openProductWorkspace}
    />
  ),
  product_library: (shell) => <ProductLibraryPage onOpenProduct={(product) => shell.openProductWorkspace(product.id)} />,
  model_library: (shell) => <ModelLibraryPage definition={shell.namedProducts.modelGenerate} accessToken={shell.accessToken} />,
  scene_library: (shell) => <SceneLibraryPage definition={shell.namedProducts.sceneGenerate} accessToken={shell.accessToken} />,
  asset_library: (shell) => (
    <AssetLibraryPage
      accessToken={shell.accessToken}
      session={shell.session}
      sameStyleDefinition={shell.namedProducts.imageSameStyle}
      videoSameStyleDefinition={shell.namedProducts.videoSameStyle}
      pointsRules={shell.dashboard.pointsRules ?? []}
      onSameStyleTaskCreated={shell.onSameStyleTaskCreated}
    />
  ),
  ideas: (shell) => (
    <InspirationPage
      accessToken={shell.accessToken}
      session={shell.session}
      sameStyleDefinition={shell.namedProducts.imageSameStyle}
      videoSameStyleDefinition={shell.namedProducts.videoSameStyle}
      pointsRules={shell.dashboard.pointsRules ?? []}
      onSameStyleTaskCreated={shell.onSameStyleTaskCreated}
    />
  ),
}

export function HomePage({ session, onSignOut, onPatchSession }: HomePageProps) {
  const shell = useHomeShell({ session, accessToken: session.accessToken ?? '', onPatchSession })
  const page = shell.knownAddress ? viewPages[shell.activeView as ViewKey] : undefined
  const shownView = page ? shell.activeView : 'not_found'
  const definitions = useMemo(() => workflowDefinitionsFromCatalog(shell.dashboard.products), [shell.dashboard.products])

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
          activeView={shownView}
          activeToolCategoryId={shell.activeToolCategoryId}
          toolCategories={shell.toolCategories}
          onChangeView={shell.changeView}
          onSelectToolCategory={shell.selectToolCategory}
          workflowAutomationQueuedRunningCount={shell.workflowAutomationQueuedRunningCount}
        />
        <main
          className={shownView === 'start' ? 'desktop-content' : 'desktop-content desktop-content--fixed-header-scroll'}
          data-view={shownView}
        >
          {page ? page(shell, definitions) : <NotFoundPage />}
        </main>
      </div>
      <TaskDialog {...shell.taskDialog.props} />
      <WorkflowAutomationEngine
        accessToken={shell.accessToken}
        enabled={shell.accessToken.trim() !== ''}
        definitions={definitions}
        onCycle={shell.onAutomationCycle}
      />
    </div>
  )
}
