import { act } from 'react'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { i18n } from '../../shared/i18n/instance'
import { backend } from '../../test/fakeIpc'
import { byText, click, render, type Rendered } from '../../test/render'
import type { UserMembership, UserPoints } from '../auth/session'
import { topBarSummary } from './taskCenter'
import type { TopBarProps } from './TopBar'

vi.mock('../../shared/ipc', async () => (await import('../../test/fakeIpc')).fakeIpcModule())

const { TopBar } = await import('./TopBar')

let view: Rendered
let onLogout: ReturnType<typeof vi.fn<() => void>>

const props = (extra: Partial<TopBarProps>): TopBarProps => ({
  isRetryingRuntime: false,
  recentTaskMenuItems: [],
  runtimeStatus: { state: 'ready' },
  summary: topBarSummary(null),
  onOpenTaskRecords: vi.fn(),
  onLogout,
  onRetryRuntime: vi.fn(),
  onRuntimeStatusChange: vi.fn(),
  onSelectTaskRecord: vi.fn(),
  ...extra,
})

async function show(extra: Partial<TopBarProps> = {}) {
  view = await render(<TopBar {...props(extra)} />)
  return (next: Partial<TopBarProps>) => view.rerender(<TopBar {...props(next)} />)
}

async function hover(selector: string) {
  const target = view.container.querySelector(selector)
  if (!target) throw new Error(`no ${selector}`)
  await act(async () => void target.dispatchEvent(new MouseEvent('mouseover', { bubbles: true })))
}

const text = (selector: string) => view.container.querySelector(selector)?.textContent ?? null
const avatarSrc = () => view.container.querySelector('.avatar-trigger img')?.getAttribute('src')

beforeEach(async () => {
  vi.clearAllMocks()
  onLogout = vi.fn<() => void>()
  backend.reset()
  backend.handlers = { validate_task_files: () => [], open_external_url: () => null }
  await i18n.changeLanguage('en')
})
afterEach(() => view.unmount())

describe('TopBar', () => {
  it.each([
    [12345.6, '12,346 credits'],
    [undefined, '— credits'],
  ])('a balance of %s reads "%s"', async (pointsBalance, shown) => {
    await show({ pointsBalance })
    expect(text('[data-testid="points-balance"]')).toBe(shown)
  })

  it('opens the points breakdown only when the session carries its points record', async () => {
    const update = await show({ pointsBalance: 30 })
    await hover('[data-testid="points-balance"]')
    expect(view.container.querySelector('.points-menu')).toBeNull()
    expect(view.container.querySelector('.hover-menu-content')).toBeNull()
    const points: UserPoints = { available: 30, membership: 1200, recharge: 5.4 }
    await update({ pointsBalance: 30, points })
    await hover('.points-menu')
    expect(text('.points-breakdown')).toBe('Membership credits1,200Purchased credits5')
  })

  it.each<[string, UserMembership | undefined, string, string | null, boolean]>([
    ['unknown', undefined, 'Loading…', null, false],
    ['expired', { planName: 'Pro', expired: true, monthlyBonusPoints: 50 } as UserMembership, 'Membership expired', 'Get membership', false],
    ['active', { planName: ' Pro ', expired: false, monthlyBonusPoints: 1500 } as UserMembership, 'Pro', 'Upgrade plan', true],
    ['without a plan', { planName: '', expired: false } as UserMembership, 'No membership', 'Get membership', false],
  ])('a membership that is %s reads its plan and offers its button', async (_, membership, plan, button, bonus) => {
    await show({ membership })
    await hover('.avatar-menu')
    expect(text('.plan-name')).toBe(plan)
    expect(view.container.querySelector('.menu-section .button-primary')?.textContent ?? null).toBe(button)
    const info = view.container.querySelector('.plan-name [title]')
    expect(info?.getAttribute('title') ?? null).toBe(bonus ? '1,500 bonus credits every month' : null)
  })

  it('opens the account page from the plan button and the account item, ignoring a failure', async () => {
    backend.handlers.open_external_url = () => new Error('no browser')
    await show({ membership: { planName: 'Pro', expired: false } })
    await hover('.avatar-menu')
    await click(byText(view.container, 'button', 'Upgrade plan'))
    await click(byText(view.container, 'button', 'Account settings'))
    expect(backend.payloadsOf('open_external_url')).toEqual([
      { url: 'https://site.example/account' },
      { url: 'https://site.example/account' },
    ])
  })

  it('offers no account page while no website address is configured', async () => {
    backend.website = false
    await show({ membership: { planName: 'Pro', expired: false } })
    await hover('.avatar-menu')
    expect(byText(view.container, 'button', 'Upgrade plan')).toBeUndefined()
    expect(byText(view.container, 'button', 'Account settings')).toBeUndefined()
    expect(byText(view.container, 'button', 'Sign out')).toBeDefined()
  })

  it('falls back to the default avatar and tries a new address again', async () => {
    const update = await show({ avatarUrl: ' https://cdn.test/a.png ', nickname: ' Mia ' })
    expect(avatarSrc()).toBe('https://cdn.test/a.png')
    expect(view.container.querySelector('.avatar-trigger')?.getAttribute('aria-label')).toBe('Mia')
    await act(async () => void view.container.querySelector('.avatar-trigger img')!.dispatchEvent(new Event('error')))
    expect(avatarSrc()).toBe('/default-avatar.svg')
    await update({ avatarUrl: 'https://cdn.test/b.png' })
    expect(avatarSrc()).toBe('https://cdn.test/b.png')
    expect(view.container.querySelector('.avatar-trigger')?.getAttribute('aria-label')).toBe('Account menu')
    await update({ avatarUrl: '  ' })
    expect(avatarSrc()).toBe('/default-avatar.svg')
  })

  it('signs out only after the confirmation', async () => {
    await show()
    await hover('.avatar-menu')
    await click(byText(view.container, '.menu-item', 'Sign out'))
    expect(onLogout).not.toHaveBeenCalled()
    const dialog = document.querySelector('[role="dialog"]') as HTMLElement
    expect(dialog.textContent).toContain(i18n.t('auth.logoutDescription'))
    await click(dialog.querySelector('.button-danger'))
    expect(onLogout).toHaveBeenCalledTimes(1)
    expect(document.querySelector('[role="dialog"]')).toBeNull()
  })
})
