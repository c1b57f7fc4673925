import type { UserMembership } from '../auth/session'

export function formatPoints(value: unknown, locale: string): string {
  if (typeof value !== 'number' || !Number.isFinite(value)) return '—'
  return new Intl.NumberFormat(locale, { maximumFractionDigits: 0 }).format(value)
}

export type MembershipLabel =
  | { key: 'topbar.membershipLoading' | 'topbar.membershipExpired' | 'topbar.membershipNone' }
  | { name: string }

export function membershipLabel(membership: UserMembership | undefined): MembershipLabel {
  if (!membership) return { key: 'topbar.membershipLoading' }
  if (membership.expired) return { key: 'topbar.membershipExpired' }
  const name = membership.planName?.trim()
  return name ? { name } : { key: 'topbar.membershipNone' }
}

const isActive = (membership: UserMembership) => !membership.expired && Boolean(membership.planName?.trim())

export function planButtonKey(membership: UserMembership | undefined): string | null {
  if (!membership) return null
  return isActive(membership) ? 'topbar.upgradePlan' : 'topbar.activatePlan'
}

export function monthlyBonusPoints(membership: UserMembership | undefined): number | null {
  if (!membership || !isActive(membership)) return null
  const bonus = (membership as { monthlyBonusPoints?: unknown }).monthlyBonusPoints
  return typeof bonus === 'number' && Number.isFinite(bonus) ? bonus : null
}
