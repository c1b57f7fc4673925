// The page's floating bar at the bottom of the workspace with the brush switch.
import { Brush } from 'lucide-react'
import { useTranslation } from 'react-i18next'
import './tools.css'

export function BrushToggleBar(props: { active: boolean; onToggle(): void }) {
  const { t } = useTranslation()
  const text = t('productWorkspace.tools.brush')
  return (
    <div className="workspace-tools-dock">
      <button
        type="button"
        className={`workspace-tool-button${props.active ? ' is-active' : ''}`}
        aria-pressed={props.active}
        title={text}
        onClick={props.onToggle}
      >
        <Brush size={16} aria-hidden />
        {text}
      </button>
    </div>
  )
}
