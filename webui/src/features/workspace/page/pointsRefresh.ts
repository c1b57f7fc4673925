// The points balance after task events: the profile is asked for at 0, 900
// and 1800 ms (the cloud debits and refunds a little later); a newer refresh
// cancels the timers of older ones and only the latest one's answers count.
import { useCallback, useEffect, useRef } from 'react'
import { cloudAuth } from '../../auth/cloudAuth'
import { profileFields, type AuthSession, type UserProfile } from '../../auth/session'

export const pointsRefreshDelaysMs = [0, 900, 1800] as const

export interface PointsRefresher {
  refresh(token: string): void
  cancel(): void
}

export function createPointsRefresher(
  fetchProfile: (token: string) => Promise<UserProfile>,
  onPatch: (patch: Partial<AuthSession>) => void,
): PointsRefresher {
  let generation = 0
  let timers: ReturnType<typeof setTimeout>[] = []
  const cancel = () => {
    generation += 1
    for (const timer of timers) clearTimeout(timer)
    timers = []
  }
  return {
    refresh(token) {
      cancel()
      const trimmed = token.trim()
      if (!trimmed) return
      const mine = generation
      timers = pointsRefreshDelaysMs.map((delay) =>
        setTimeout(() => {
          if (mine !== generation) return
          fetchProfile(trimmed).then(
            (profile) => {
              if (mine === generation) onPatch(profileFields(profile))
            },
            () => undefined,
          )
        }, delay),
      )
    },
    cancel,
  }
}

// The page's refresher over the signed-in session; leaving the page cancels
// what is pending.
export function usePointsRefresh(
  accessToken: string | undefined,
  onPatch: ((patch: Partial<AuthSession>) => void) | undefined,
  fetchProfile: (token: string) => Promise<UserProfile> = cloudAuth.fetchProfile,
): () => void {
  const latest = useRef({ accessToken, onPatch })
  latest.current = { accessToken, onPatch }
  const refresher = useRef<PointsRefresher | null>(null)
  if (!refresher.current) {
    refresher.current = createPointsRefresher(fetchProfile, (patch) => latest.current.onPatch?.(patch))
  }
  useEffect(() => () => refresher.current?.cancel(), [])
  return useCallback(() => {
    if (!latest.current.onPatch) return
    refresher.current?.refresh(latest.current.accessToken ?? '')
  }, [])
}
