export interface UserPoints {
  available: number
  membership: number
  recharge: number
}

export interface UserMembership {
  planName?: string
  expiresOn?: string
  expired?: boolean
  canPurchase?: boolean
  canOpenOtherPlans?: boolean
  planId?: string
}

export interface UserProfile {
  userId?: string
  account?: string
  nickname?: string
  avatarUrl?: string
  phone?: string
  level?: string | number
  pointsBalance?: number
  points?: UserPoints
  membership?: UserMembership
}

export interface AuthSession extends UserProfile {
  authPhase: string
  userId: string
  account: string
  accessToken: string
  refreshToken: string
}

export interface LoginSession {
  sessionId: string
  loginUrl: string
  expiresAt: string
  expiresInSeconds: number
  pollIntervalSeconds?: number
  status?: 'PENDING' | 'CONFIRMED' | 'EXPIRED' | 'CANCELED'
  session?: { userId: string; account: string; nickname: string; phone?: string; accessToken: string; refreshToken: string }
}

export const accessTokenMarker = 'vlmat'

export function isAccessTokenShaped(token: string): boolean {
  const parts = token.split('.')
  return parts.length >= 3 && parts[0] === accessTokenMarker && parts[1] !== '' && parts[2] !== ''
}

const profileKeys = [
  'userId',
  'account',
  'nickname',
  'avatarUrl',
  'phone',
  'level',
  'pointsBalance',
  'points',
  'membership',
] as const

export function profileFields(profile: UserProfile): UserProfile {
  return Object.fromEntries(profileKeys.map((key) => [key, profile[key]])) as UserProfile
}

// The profile overlays the stored record; the stored account and phone stay
// when the profile has none.
export function mergeProfile(stored: AuthSession, profile: UserProfile): AuthSession {
  const merged = { ...stored, ...profileFields(profile) } as AuthSession
  merged.account = profile.account ?? stored.account
  merged.phone = profile.phone ?? stored.phone
  return merged
}

// The session record carries tokens and must not reach plain storage; until
// the shell offers a secure store it lives for the run only.
let storedSession: AuthSession | null = null

export function loadStoredSession(): AuthSession | null {
  return storedSession
}

export function saveSession(session: AuthSession | null): void {
  storedSession = session ? { ...session } : null
}

export function clearStoredSession(): void {
  storedSession = null
}

export const deviceIdStorageKey = 'velmora-desktop-device-id'

export function getDeviceId(randomUuid: () => string = () => crypto.randomUUID()): string {
  try {
    const stored = localStorage.getItem(deviceIdStorageKey)
    if (stored) return stored
  } catch {
    // Fall through to a fresh id.
  }
  const id = `desktop_${randomUuid().replace(/-/g, '').toLowerCase().slice(0, 16)}`
  try {
    localStorage.setItem(deviceIdStorageKey, id)
  } catch {
    // The id then lasts for this run only.
  }
  return id
}
