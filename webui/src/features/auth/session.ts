import { appendDiagnostic } from '../../shared/diagnostics/diagnostics'
import { ipc } from '../../shared/ipc'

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

// Where the record lives between runs: the shell's secure store. It carries
// the tokens, so it never goes to local storage and no failure text quotes it.
export interface SessionStore {
  load: () => Promise<unknown>
  save: (record: AuthSession) => Promise<void>
  clear: () => Promise<void>
}

const shellStore: SessionStore = {
  load: () => ipc.loadAuthSession(),
  save: (record) => ipc.saveAuthSession({ ...record }),
  clear: () => ipc.clearAuthSession(),
}

let store: SessionStore = shellStore
// The record as this run last read or wrote it; undefined until then.
let known: AuthSession | null | undefined
// Writes reach the store one after another, in call order.
let writes: Promise<void> = Promise.resolve()

export function setSessionStore(next: SessionStore = shellStore): void {
  store = next
  known = undefined
  writes = Promise.resolve()
}

function asAuthSession(value: unknown): AuthSession | null {
  return value !== null && typeof value === 'object' && !Array.isArray(value) ? ({ ...value } as AuthSession) : null
}

function failureText(error: unknown): string {
  return error instanceof Error ? error.message : String(error)
}

// A failed write leaves the session usable for this run; it is noted for
// troubleshooting and the next write still runs.
function enqueue(write: () => Promise<void>): Promise<void> {
  writes = writes.then(write).catch((error: unknown) => appendDiagnostic('session-store', failureText(error)))
  return writes
}

// An unreadable record counts as none and is removed; a failing store rejects.
export async function loadStoredSession(): Promise<AuthSession | null> {
  if (known === undefined) {
    const raw = await store.load()
    // A write made meanwhile is newer than what was read.
    if (known === undefined) {
      known = asAuthSession(raw)
      if (raw != null && known === null) void clearStoredSession()
    }
  }
  return known ? { ...known } : null
}

// Resolves once the store holds the record (or the write failed and was noted).
export function saveSession(session: AuthSession | null): Promise<void> {
  if (!session) return clearStoredSession()
  const record = { ...session }
  known = record
  return enqueue(() => store.save(record))
}

export function clearStoredSession(): Promise<void> {
  known = null
  return enqueue(() => store.clear())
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
