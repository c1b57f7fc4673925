import { describe, expect, it } from 'vitest'
import { formatPoints, membershipLabel, monthlyBonusPoints, planButtonKey } from './topBar'

describe('formatPoints', () => {
  it.each([
    [12345.6, 'en', '12,346'],
    [undefined, 'en', '—'],
    [1000, 'fr', '1\u202f000'],
  ])('%s in %s reads %s', (value, locale, text) => expect(formatPoints(value, locale)).toBe(text))
})

describe('membership', () => {
  it.each([
    [undefined, { key: 'topbar.membershipLoading' }, null, null],
    [{ planName: 'Pro', expired: true, monthlyBonusPoints: 50 }, { key: 'topbar.membershipExpired' }, 'topbar.activatePlan', null],
    [{ planName: ' Pro ', expired: false, monthlyBonusPoints: 50 }, { name: 'Pro' }, 'topbar.upgradePlan', 50],
    [{ planName: '', expired: false }, { key: 'topbar.membershipNone' }, 'topbar.activatePlan', null],
  ])('%j reads %j, offers %s, bonus %s', (membership, label, button, bonus) => {
    expect(membershipLabel(membership)).toEqual(label)
    expect(planButtonKey(membership)).toBe(button)
    expect(monthlyBonusPoints(membership)).toBe(bonus)
  })
})
