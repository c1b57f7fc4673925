// The workspace's bottom bar: view controls, the canvas tools, the three
// hover menus that open the feature dialogs, and the credits balance.
import { Brush, Coins, Hand, RotateCcw, Trash2, Upload, ZoomIn, ZoomOut } from 'lucide-react'
import { useEffect, useState, type ReactNode } from 'react'
import { useTranslation } from 'react-i18next'
import './workspaceToolbar.css'

type Opener = () => void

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
  // A menu entry shows once its opener is set.
  onGenerateMainImage?: Opener
  onGenerateSellingPointConversionImage?: Opener
  onGenerateDetailImage?: Opener
  onGenerateAmazonAPlusImage?: Opener
  onGenerateModelDisplayImage?: Opener
  onGenerateSceneImage?: Opener
  onGenerateMainProductVideo?: Opener
  onGenerateSpokenCommerceVideo?: Opener
  onGenerateViralVideoReplica?: Opener
  onGenerateVideoProductReplace?: Opener
  onGenerateVideoProductPreciseReplace?: Opener
  onGenerateMarketingContent?: Opener
  onGenerateMarketingAdPlatform?: Opener
}

type MenuId = 'images' | 'videos' | 'marketing'
type Entry = [labelKey: string, opener: Opener | undefined]

const texts = 'productWorkspace.toolbar.'
const menuTexts = 'productWorkspace.canvas.menu.'

export const shownBalance = (balance: number | null | undefined): number =>
  typeof balance === 'number' && Number.isFinite(balance) ? Math.max(0, balance) : 0

function menuEntries(props: WorkspaceToolbarProps): Record<MenuId, Entry[]> {
  return {
    images: [
      [`${texts}mainProductImage`, props.onGenerateMainImage],
      [`${menuTexts}sellingPointImage`, props.onGenerateSellingPointConversionImage],
      [`${texts}detailImage`, props.onGenerateDetailImage],
      ['productWorkspace.features.amazonAPlus', props.onGenerateAmazonAPlusImage],
      [`${menuTexts}modelDisplayImage`, props.onGenerateModelDisplayImage],
      [`${menuTexts}sceneImage`, props.onGenerateSceneImage],
    ],
    videos: [
      [`${texts}mainImageVideo`, props.onGenerateMainProductVideo],
      [`${menuTexts}spokenCommerceVideo`, props.onGenerateSpokenCommerceVideo],
      [`${menuTexts}viralVideoReplica`, props.onGenerateViralVideoReplica],
      [`${menuTexts}videoSubjectReplace`, props.onGenerateVideoProductReplace],
      [`${menuTexts}preciseVideoReplace`, props.onGenerateVideoProductPreciseReplace],
    ],
    marketing: [
      [`${texts}contentPlatformAsset`, props.onGenerateMarketingContent],
      [`${texts}adPlatformAsset`, props.onGenerateMarketingAdPlatform],
    ],
  }
}

const menuButtons: [MenuId, labelKey: string, tooltipKey: string][] = [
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
  const [openMenu, setOpenMenu] = useState<MenuId | null>(null)

  useEffect(() => {
    if (!openMenu) return
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape') setOpenMenu(null)
    }
    document.addEventListener('keydown', onKey)
    return () => document.removeEventListener('keydown', onKey)
  }, [openMenu])

  const entries = menuEntries(props)
  const closeMenu = (id: MenuId) => setOpenMenu((current) => (current === id ? null : current))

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
          const shown = entries[id].filter((entry): entry is [string, Opener] => entry[1] !== undefined)
          if (shown.length === 0) return null
          const open = openMenu === id
          return (
            // The menu, the bridge over the gap above the button and the button
            // share one hover area, so moving between them keeps the menu open.
            <div key={id} className="workspace-toolbar-menu" onMouseEnter={() => setOpenMenu(id)} onMouseLeave={() => closeMenu(id)}>
              {open && (
                <>
                  <div role="menu" aria-label={t(tooltipKey)} className="workspace-toolbar-popup">
                    {shown.map(([key, opener]) => (
                      <button
                        key={key}
                        type="button"
                        role="menuitem"
                        onClick={() => {
                          closeMenu(id)
                          opener()
                        }}
                      >
                        {t(key)}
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
