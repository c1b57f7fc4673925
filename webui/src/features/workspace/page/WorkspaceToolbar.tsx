// The workspace's bottom bar: view controls, the canvas tools, the three
// hover menus that open the feature dialogs, and the credits balance.
import { Brush, Coins, Hand, RotateCcw, Trash2, Upload, ZoomIn, ZoomOut } from 'lucide-react'
import { useEffect, useState, type ReactNode } from 'react'
import { useTranslation } from 'react-i18next'
import { toolbarEntries, type DialogId, type ToolbarMenu } from '../dialogs/registry'
import './workspaceToolbar.css'

export interface WorkspaceToolbarProps {
  onImport: () => void
  onZoomIn: () => void
  onZoomOut: () => void
  onResetView: () => void
  onDelete: () => void
  brushActive: boolean
  onToggleBrush: () => void
  panActive: boolean
  onTogglePan: () => void
  pointsBalance?: number | null
  // Opens a feature dialog; the menus show once it is set.
  onOpenDialog?: (id: DialogId) => void
}

const texts = 'productWorkspace.toolbar.'
const menuTexts = 'productWorkspace.canvas.menu.'

export const shownBalance = (balance: number | null | undefined): number =>
  typeof balance === 'number' && Number.isFinite(balance) ? Math.max(0, balance) : 0

const menuButtons: [ToolbarMenu, labelKey: string, tooltipKey: string][] = [
  ['images', `${texts}imagesMenu`, `${menuTexts}generateImages`],
  ['videos', `${texts}videosMenu`, `${menuTexts}generateVideos`],
  ['marketing', `${texts}marketingMenu`, `${texts}marketingTooltip`],
]

function ToolButton(props: { label: string; tooltip: string; icon: ReactNode; onClick: () => void; active?: boolean; iconOnly?: boolean }) {
  return (
    <button
      type="button"
      className={`workspace-toolbar-button${props.active ? ' is-active' : ''}`}
      title={props.tooltip}
      aria-label={props.iconOnly ? props.label : undefined}
      aria-pressed={props.active}
      onClick={props.onClick}
    >
      {props.icon}
      {!props.iconOnly && props.label}
    </button>
  )
}

export function WorkspaceToolbar(props: WorkspaceToolbarProps) {
  const { t } = useTranslation()
  const [openMenu, setOpenMenu] = useState<ToolbarMenu | null>(null)

  useEffect(() => {
    if (!openMenu) return
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape') setOpenMenu(null)
    }
    document.addEventListener('keydown', onKey)
    return () => document.removeEventListener('keydown', onKey)
  }, [openMenu])

  const { onOpenDialog } = props
  const closeMenu = (id: ToolbarMenu) => setOpenMenu((current) => (current === id ? null : current))

  return (
    <div className="workspace-toolbar">
      <div className="workspace-toolbar-group">
        <ToolButton iconOnly label={t(`${texts}zoomIn`)} tooltip={t(`${texts}zoomIn`)} icon={<ZoomIn size={16} aria-hidden />} onClick={props.onZoomIn} />
        <ToolButton iconOnly label={t(`${texts}zoomOut`)} tooltip={t(`${texts}zoomOut`)} icon={<ZoomOut size={16} aria-hidden />} onClick={props.onZoomOut} />
        <ToolButton
          iconOnly
          label={t(`${texts}resetView`)}
          tooltip={t(`${texts}resetView`)}
          icon={<RotateCcw size={16} aria-hidden />}
          onClick={props.onResetView}
        />
      </div>
      <div className="workspace-toolbar-group">
        <ToolButton label={t(`${texts}import`)} tooltip={t(`${texts}importTooltip`)} icon={<Upload size={16} aria-hidden />} onClick={props.onImport} />
        <ToolButton
          label={t(`${texts}pan`)}
          tooltip={t(`${texts}panTooltip`)}
          icon={<Hand size={16} aria-hidden />}
          active={props.panActive}
          onClick={props.onTogglePan}
        />
        <ToolButton
          label={t('productWorkspace.tools.brush')}
          tooltip={t('productWorkspace.tools.brush')}
          icon={<Brush size={16} aria-hidden />}
          active={props.brushActive}
          onClick={props.onToggleBrush}
        />
        {menuButtons.map(([id, labelKey, tooltipKey]) => {
          const shown = toolbarEntries(id)
          if (!onOpenDialog || shown.length === 0) return null
          const open = openMenu === id
          return (
            // The menu, the bridge over the gap above the button and the button
            // share one hover area, so moving between them keeps the menu open.
            <div key={id} className="workspace-toolbar-menu" onMouseEnter={() => setOpenMenu(id)} onMouseLeave={() => closeMenu(id)}>
              {open && (
                <>
                  <div role="menu" aria-label={t(tooltipKey)} className="workspace-toolbar-popup">
                    {shown.map((entry) => (
                      <button
                        key={entry.id}
                        type="button"
                        role="menuitem"
                        onClick={() => {
                          closeMenu(id)
                          onOpenDialog(entry.id)
                        }}
                      >
                        {t(entry.labelKey)}
                      </button>
                    ))}
                  </div>
                  <div className="workspace-toolbar-bridge" aria-hidden />
                </>
              )}
              <button
                type="button"
                className={`workspace-toolbar-button${open ? ' is-open' : ''}`}
                title={t(tooltipKey)}
                aria-haspopup="menu"
                aria-expanded={open}
                onClick={() => setOpenMenu(id)}
              >
                {t(labelKey)}
              </button>
            </div>
          )
        })}
        <ToolButton label={t('productWorkspace.canvas.menu.delete')} tooltip={t(`${texts}deleteTooltip`)} icon={<Trash2 size={16} aria-hidden />} onClick={props.onDelete} />
      </div>
      <div className="workspace-toolbar-balance" title={t(`${texts}creditsBalance`)}>
        <Coins size={16} role="img" aria-label={t(`${texts}creditsBalance`)} />
        <span className="workspace-toolbar-balance-value">{shownBalance(props.pointsBalance)}</span>
      </div>
    </div>
  )
}
