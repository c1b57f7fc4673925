import { clearStoredSession, isAccessTokenShaped, loadStoredSession, mergeProfile, saveSession, type AuthSession, type UserProfile } from './session'

export interface RestoreDeps {
  fetchProfile: (accessToken: string) => Promise<UserProfile>
  checkTokenShape: boolean
}

export async function restoreSession(deps: RestoreDeps): Promise<AuthSession | null> {
  try {
    const stored = loadStoredSession()
    if (!stored) return null
    if (stored.authPhase !== 'authenticated' || !stored.accessToken) {
      clearStoredSession()
      return null
    }
    if (deps.checkTokenShape && !isAccessTokenShaped(stored.accessToken)) {
      clearStoredSession()
      return null
    }
    const restored = mergeProfile(stored, await deps.fetchProfile(stored.accessToken))
    saveSession(restored)
    return restored
  } catch {
    clearStoredSession()
    return null
  }
}
