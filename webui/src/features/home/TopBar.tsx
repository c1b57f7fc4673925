import { Info, Zap } from 'lucide-react'
import { useEffect, useState } from 'react'
import { useTranslation } from 'react-i18next'
import { LanguageSwitcher } from '../../shared/i18n/LanguageSwitcher'
import { ipc, useWebsiteAvailable } from '../../shared/ipc'
import { ConfirmDialog } from '../../shared/ui/ConfirmDialog'
import { LocalizedImage } from '../../shared/ui/LocalizedImage'
import type { Task } from '../../shared/ipc/types'
import type { UserMembership, UserPoints } from '../auth/session'
import type { RuntimeStatus } from '../dashboard/dashboardData'
import { HoverMenu } from './HoverMenu'
import { RuntimeStatusPanel } from './RuntimeStatusPanel'
import { TaskCenter } from './TaskCenter'
import type { TopBarSummary } from './taskCenter'
import { WorkspaceDirectoryDialog } from './WorkspaceDirectoryDialog'
import { formatPoints, membershipLabel, monthlyBonusPoints, planButtonKey } from './topBar'

export interface TopBarProps {
  isRetryingRuntime: boolean
  avatarUrl?: string
  nickname?: string
  membership?: UserMembership
  pointsBalance?: number
  points?: UserPoints
  recentTaskMenuItems: Task[]
  runtimeStatus: RuntimeStatus | null
  summary: TopBarSummary
  onOpenTaskRecords: () => void
  onLogout: () => void
  onRetryRuntime: () => void
  onRuntimeStatusChange: (status: RuntimeStatus) => void
  onSelectTaskRecord: (task: Task) => void
}

const openAccountPage = () => {
  ipc.openExternalUrl(ipc.websitePageUrl('/account')).catch(() => undefined)
}

export function TopBar({
  isRetryingRuntime,
  avatarUrl,
  nickname,
  membership,
  pointsBalance,
  points,
  recentTaskMenuItems,
  runtimeStatus,
  summary,
  onOpenTaskRecords,
  onLogout,
  onRetryRuntime,
  onRuntimeStatusChange,
  onSelectTaskRecord,
}: TopBarProps) {
  const { t, i18n } = useTranslation()
  const [confirmOpen, setConfirmOpen] = useState(false)
  const [folderOpen, setFolderOpen] = useState(false)
  const avatar = avatarUrl?.trim() || ''
  const [avatarFailed, setAvatarFailed] = useState(false)
  useEffect(() => setAvatarFailed(false), [avatar])

  const plan = membershipLabel(membership)
  const planButton = planButtonKey(membership)
  const website = useWebsiteAvailable()
  const bonus = monthlyBonusPoints(membership)
  const format = (value: unknown) => formatPoints(value, i18n.language)
  const pointsPill = (
    <span className="points-pill" title={t('topbar.pointsBalanceTitle')} data-testid="points-balance" tabIndex={0}>
      <Zap size={14} aria-hidden className="credit-icon" />
      {format(pointsBalance)} {t('common.points')}
    </span>
  )

  return (
    <header className="top-bar">
      <LocalizedImage className="top-bar-logo" name="logo.svg" alt={t('common.appName')} />
      <RuntimeStatusPanel
        isRetryingRuntime={isRetryingRuntime}
        runtimeStatus={runtimeStatus}
        onRetryRuntime={onRetryRuntime}
        onRuntimeStatusChange={onRuntimeStatusChange}
      />
      <div className="top-bar-spacer" />
      <TaskCenter
        tasks={recentTaskMenuItems}
        summary={summary}
        onOpenTaskRecords={onOpenTaskRecords}
        onSelectTaskRecord={onSelectTaskRecord}
      />
      {points ? (
        <HoverMenu className="points-menu" trigger={pointsPill}>
          <dl className="points-breakdown">
            <dt>{t('topbar.membershipPoints')}</dt>
            <dd>{format(points.membership)}</dd>
            <dt>{t('topbar.rechargePoints')}</dt>
            <dd>{format(points.recharge)}</dd>
          </dl>
        </HoverMenu>
      ) : (
        pointsPill
      )}
      <LanguageSwitcher />
      <HoverMenu
        className="avatar-menu"
        trigger={
          <button type="button" className="avatar-trigger" aria-label={nickname?.trim() || t('topbar.userMenu')}>
            <img src={avatar && !avatarFailed ? avatar : '/default-avatar.svg'} alt="" onError={() => setAvatarFailed(true)} />
          </button>
        }
      >
        <div className="menu-section">
          <p className="hint">{t('topbar.membershipPlan')}</p>
          <p className="plan-name">
            {'name' in plan ? plan.name : t(plan.key)}
            {bonus !== null && (
              <span title={t('topbar.monthlyBonus', { points: format(bonus) })}>
                <Info size={14} aria-label={t('topbar.monthlyBonus', { points: format(bonus) })} />
              </span>
            )}
          </p>
          {membership?.expiresOn && <p className="hint">{t('topbar.expiresOn', { date: membership.expiresOn })}</p>}
          {planButton && website && (
            <button type="button" className="button button-primary" onClick={openAccountPage}>
              {t(planButton)}
            </button>
          )}
        </div>
        {website && (
          <button type="button" className="menu-item" onClick={openAccountPage}>
            {t('topbar.accountSettings')}
          </button>
        )}
        <button type="button" className="menu-item" onClick={() => setFolderOpen(true)}>
          {t('topbar.workspaceDirectory')}
        </button>
        <button type="button" className="menu-item" onClick={() => setConfirmOpen(true)}>
          {t('auth.logoutTitle')}
        </button>
      </HoverMenu>
      <WorkspaceDirectoryDialog open={folderOpen} onOpenChange={setFolderOpen} />
      <ConfirmDialog
        open={confirmOpen}
        title={t('auth.logoutTitle')}
        description={t('auth.logoutDescription')}
        cancelLabel={t('common.cancel')}
        confirmLabel={t('auth.logoutConfirm')}
        onOpenChange={setConfirmOpen}
        onConfirm={onLogout}
      />
    </header>
  )
}
