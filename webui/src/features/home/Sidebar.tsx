import {
  BookOpen,
  Box,
  ChevronRight,
  Clapperboard,
  GitBranch,
  Headphones,
  House,
  Images,
  Lightbulb,
  Users,
  type LucideIcon,
} from 'lucide-react'
import { useEffect, useState, type ReactNode } from 'react'
import { useTranslation } from 'react-i18next'
import { ipc, useWebsiteAvailable } from '../../shared/ipc'
import {
  assetItems,
  badgeText,
  homeItem,
  moreItems,
  primaryItems,
  type NavIcon,
  type NavItem,
  type ToolCategory,
  type ViewKey,
} from './navigation'

const icons: Record<NavIcon, LucideIcon> = {
  house: House,
  branch: GitBranch,
  book: BookOpen,
  people: Users,
  images: Images,
  clapperboard: Clapperboard,
  bulb: Lightbulb,
  headphones: Headphones,
}

interface Props {
  activeView: string
  activeToolCategoryId: string | null
  toolCategories: ToolCategory[]
  onChangeView: (view: ViewKey) => void
  onSelectToolCategory: (id: string) => void
  workflowAutomationQueuedRunningCount?: number
}

function NavButton(props: { label: string; Icon: LucideIcon; active: boolean; chevron: boolean; onClick: () => void; badge?: ReactNode }) {
  const { label, Icon, active, chevron, onClick, badge } = props
  return (
    <button
      type="button"
      className={active ? 'nav-item nav-item--active' : 'nav-item'}
      aria-current={active ? 'page' : undefined}
      title={label}
      onClick={onClick}
    >
      <Icon size={20} aria-hidden />
      <span className="nav-label">{label}</span>
      {badge}
      {chevron && <ChevronRight size={14} aria-hidden className="nav-chevron" />}
    </button>
  )
}

export function Sidebar({
  activeView,
  activeToolCategoryId,
  toolCategories,
  onChangeView,
  onSelectToolCategory,
  workflowAutomationQueuedRunningCount = 0,
}: Props) {
  const { t } = useTranslation()
  const [version, setVersion] = useState<string | null>(null)

  useEffect(() => {
    let alive = true
    ipc
      .getAppVersion()
      .then((value) => alive && setVersion(value))
      .catch(() => undefined)
    return () => {
      alive = false
    }
  }, [])

  const website = useWebsiteAvailable()
  const shown = (entries: NavItem[]) => entries.filter((entry) => website || !entry.externalPath)

  const item = (entry: NavItem, chevron = true) => {
    const label = t(entry.labelKey)
    const count = workflowAutomationQueuedRunningCount
    const badge =
      entry.key === 'automation' && count > 0 ? (
        <span className="nav-badge" aria-label={t('nav.workflowBadgeAria', { count })}>
          {badgeText(count)}
        </span>
      ) : undefined
    const onClick = () => {
      if (entry.externalPath) {
        ipc.openExternalUrl(ipc.websitePageUrl(entry.externalPath)).catch(() => undefined)
      } else {
        onChangeView(entry.key)
      }
    }
    return (
      <li key={entry.key}>
        <NavButton label={label} Icon={icons[entry.icon]} active={activeView === entry.key} chevron={chevron} onClick={onClick} badge={badge} />
      </li>
    )
  }

  return (
    <nav className="sidebar" aria-label={t('nav.mainNav')}>
      <ul className="nav-list">{item(homeItem, false)}</ul>
      <ul className="nav-list">{primaryItems.map((entry) => item(entry))}</ul>
      <hr className="nav-divider" />
      <p className="nav-section">{t('nav.sectionAssets')}</p>
      <ul className="nav-list">{assetItems.map((entry) => item(entry))}</ul>
      {toolCategories.length > 0 && (
        <>
          <p className="nav-section">{t('nav.tools')}</p>
          <ul className="nav-list">
            {toolCategories.map((category) => (
              <li key={category.id}>
                <NavButton
                  label={category.name}
                  Icon={Box}
                  active={activeView === 'tools' && activeToolCategoryId === category.id}
                  chevron
                  onClick={() => onSelectToolCategory(category.id)}
                />
              </li>
            ))}
          </ul>
        </>
      )}
      <p className="nav-section">{t('nav.sectionMore')}</p>
      <ul className="nav-list">{shown(moreItems).map((entry) => item(entry))}</ul>
      {version && (
        <p className="nav-version" aria-label={t('common.versionAria', { version })}>
          {t('common.version', { version })}
        </p>
      )}
    </nav>
  )
}
