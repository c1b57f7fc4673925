import { lazy, Suspense, useCallback, useEffect, useRef, useState } from 'react'
import { useTranslation } from 'react-i18next'
import { Route, Routes } from 'react-router-dom'
import { appConfig } from './config'
import { cloudAuth } from './features/auth/cloudAuth'
import { pollBrowserLogin } from './features/auth/cloudAuthClient'
import { LoginScreen } from './features/auth/LoginScreen'
import { restoreSession } from './features/auth/restoreSession'
import { clearStoredSession, saveSession, type AuthSession } from './features/auth/session'
import type { RuntimeSetupState } from './features/runtimeSetup/runtimeSetup'
import { runBoot } from './features/startup/boot'
import { SplashScreen } from './features/startup/SplashScreen'
import { setUserLevel } from './shared/forms/taskFormState'
import { syncBackendLocale } from './shared/i18n/syncBackendLocale'
import { ipc } from './shared/ipc'
import type { AppReleaseInfo } from './shared/ipc/types'
import { workspaceRoutePath } from './shared/navigation/workspaceRoute'
import { useTheme } from './shared/theme/theme'
import { usePrecisePipelineFollower } from './features/pipeline'

type Pending = 'pending'

// Screens the first render does not show load when first needed.
const HomePage = lazy(() => import('./features/home/HomePage').then((module) => ({ default: module.HomePage })))
const WorkspaceSetupScreen = lazy(() =>
  import('./features/startup/WorkspaceSetupScreen').then((module) => ({ default: module.WorkspaceSetupScreen })),
)
const RuntimeSetupScreen = lazy(() =>
  import('./features/runtimeSetup/RuntimeSetupScreen').then((module) => ({ default: module.RuntimeSetupScreen })),
)
const ProductWorkspacePage = lazy(() =>
  import('./features/workspace/ProductWorkspacePage').then((module) => ({ default: module.ProductWorkspacePage })),
)
const AppUpdateDialog = lazy(() =>
  import('./features/update/AppUpdateDialog').then((module) => ({ default: module.AppUpdateDialog })),
)

export default function App() {
  const { t } = useTranslation()
  const [booting, setBooting] = useState(true)
  const [session, setSession] = useState<AuthSession | null>(null)
  const [workspace, setWorkspace] = useState<string | null | Pending>('pending')
  const [setupPrompt, setSetupPrompt] = useState<RuntimeSetupState | null | Pending>('pending')
  const [loginError, setLoginError] = useState<string | null>(null)
  const [loginStarting, setLoginStarting] = useState(false)
  const [waitingInBrowser, setWaitingInBrowser] = useState(false)
  const [release, setRelease] = useState<AppReleaseInfo | null>(null)
  const [updateOpen, setUpdateOpen] = useState(false)
  const releaseChecked = useRef(false)
  const loginCancelled = useRef(false)
  const { theme, toggleTheme } = useTheme('dark')

  const signedIn = session?.authPhase === 'authenticated'
  usePrecisePipelineFollower(signedIn ? session.accessToken : null)

  useEffect(() => {
    syncBackendLocale().catch(() => undefined)
    const stopBoot = runBoot({
      restore: () => restoreSession({ fetchProfile: cloudAuth.fetchProfile, checkTokenShape: appConfig.authMode === 'real' }),
      now: () => Date.now(),
      onSettled: (restored) => {
        setSession(restored)
        setBooting(false)
      },
      onWatchdog: () => {
        clearStoredSession()
        setSession(null)
        setBooting(false)
      },
    })
    return () => {
      stopBoot()
      loginCancelled.current = true
    }
  }, [])

  useEffect(() => setUserLevel(session?.level === undefined ? undefined : String(session.level)), [session?.level])

  useEffect(() => {
    if (booting || !signedIn || workspace !== 'pending') return
    let cancelled = false
    ipc
      .getWorkspaceDirectory()
      .then((value) => typeof value === 'string' && value.trim() !== '' ? value : null)
      .catch(() => null)
      .then((value) => {
        if (!cancelled) setWorkspace(value)
      })
    return () => {
      cancelled = true
    }
  }, [booting, signedIn, workspace])

  const workspaceKnown = workspace !== 'pending' && workspace !== null

  useEffect(() => {
    if (!signedIn || !workspaceKnown || releaseChecked.current) return
    releaseChecked.current = true
    let cancelled = false
    ipc
      .checkAppRelease()
      .then((reply) => {
        if (cancelled || !reply?.hasUpdate || !reply.release) return
        setRelease(reply.release)
        setUpdateOpen(true)
      })
      .catch(() => undefined)
    return () => {
      cancelled = true
    }
  }, [signedIn, workspaceKnown])

  useEffect(() => {
    if (!signedIn || !workspaceKnown) return
    let cancelled = false
    setSetupPrompt('pending')
    ipc
      .getRuntimeSetupState()
      .then((reply) => {
        const state = reply as unknown as RuntimeSetupState
        return state?.needsPrompt === true ? state : null
      })
      .catch(() => null)
      .then((value) => {
        if (!cancelled) setSetupPrompt(value)
      })
    return () => {
      cancelled = true
    }
  }, [signedIn, workspaceKnown, workspace])

  const startBrowserLogin = useCallback(async () => {
    setLoginStarting(true)
    setLoginError(null)
    loginCancelled.current = false
    try {
      const login = await cloudAuth.createLoginSession()
      await ipc.openExternalUrl(login.loginUrl)
      setWaitingInBrowser(true)
      setLoginStarting(false)
      const next = await pollBrowserLogin(cloudAuth.getLoginSession, login.sessionId, Date.now(), {
        now: () => Date.now(),
        sleep: (ms) => new Promise((resolve) => setTimeout(resolve, ms)),
        translate: (key) => t(key),
      })
      if (loginCancelled.current) return
      saveSession(next)
      setSession(next)
      setWaitingInBrowser(false)
    } catch (failure) {
      if (loginCancelled.current) return
      const text = failure instanceof Error ? failure.message : typeof failure === 'string' ? failure : ''
      setLoginError(text || '浏览器登录失败。')
      setWaitingInBrowser(false)
    } finally {
      setLoginStarting(false)
    }
  }, [t])

  const signOut = useCallback(() => {
    loginCancelled.current = true
    clearStoredSession()
    setSession(null)
    setWorkspace('pending')
    setSetupPrompt('pending')
    releaseChecked.current = false
    setWaitingInBrowser(false)
    setLoginStarting(false)
    setLoginError(null)
  }, [])

  const patchSession = useCallback((patch: Partial<AuthSession>) => {
    setSession((current) => (current ? { ...current, ...patch } : current))
  }, [])

  const closeUpdate = (open: boolean) => {
    setUpdateOpen(open)
    if (!open) setRelease(null)
  }

  let screen
  if (booting) screen = <SplashScreen />
  else if (!signedIn) {
    screen = (
      <LoginScreen
        error={loginError}
        waiting={waitingInBrowser}
        starting={loginStarting}
        onStart={() => void startBrowserLogin()}
      />
    )
  } else if (workspace === 'pending') screen = <SplashScreen status={t('auth.checkingWorkspace')} />
  else if (workspace === null) {
    screen = (
      <Suspense fallback={<SplashScreen status={t('auth.checkingWorkspace')} />}>
        <WorkspaceSetupScreen onStored={setWorkspace} />
      </Suspense>
    )
  } else if (setupPrompt === 'pending') screen = <SplashScreen status={t('auth.checkingRuntime')} />
  else if (setupPrompt === null) {
    const loading = <SplashScreen status={t('auth.loadingWorkspace')} />
    screen = (
      <Routes>
        <Route
          path={workspaceRoutePath}
          element={
            <Suspense fallback={loading}>
              <ProductWorkspacePage session={session} onSessionPatch={patchSession} />
            </Suspense>
          }
        />
        {/* The home frame answers every address; one it does not know shows not found inside it. */}
        <Route
          path="*"
          element={
            <Suspense fallback={loading}>
              <HomePage
                session={session}
                theme={theme}
                onSignOut={signOut}
                onPatchSession={patchSession}
                onToggleTheme={toggleTheme}
              />
            </Suspense>
          }
        />
      </Routes>
    )
  } else {
    screen = (
      <Suspense fallback={<SplashScreen status={t('auth.checkingRuntime')} />}>
        <RuntimeSetupScreen initialState={setupPrompt} onComplete={() => setSetupPrompt(null)} />
      </Suspense>
    )
  }

  return (
    <>
      {screen}
      {release && (
        <Suspense fallback={null}>
          <AppUpdateDialog open={updateOpen} release={release} onOpenChange={closeUpdate} />
        </Suspense>
      )}
    </>
  )
}
