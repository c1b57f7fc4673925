import { clearStoredSession, isAccessTokenShaped, loadStoredSession, mergeProfile, saveSession, type AuthSession, type UserProfile } from './session'

export interface RestoreDeps {
  fetchProfile: (accessToken: string) => Promise<UserProfile>
  checkTokenShape: boolean
}

export async function restoreSession(deps: RestoreDeps): Promise<AuthSession | null> {
  try {
    const stored = await loadStoredSession()
    if (!stored) return null
    if (stored.authPhase !== 'authenticated' || !stored.accessToken) {
      void clearStoredSession()
      return null
    }
    if (deps.checkTokenShape && !isAccessTokenShaped(stored.accessToken)) {
      void clearStoredSession()
      return null
    }
    const restored = mergeProfile(stored, await deps.fetchProfile(stored.accessToken))
    // A record cleared meanwhile (the start-up watchdog) stays cleared.
    if ((await loadStoredSession())?.accessToken !== stored.accessToken) return null
    void saveSession(restored)
    return restored
  } catch {
    void clearStoredSession()
    return null
  }
}
