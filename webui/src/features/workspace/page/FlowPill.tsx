// The status pills floating above the toolbar while a video flow runs with
// its dialog closed.
import { LoaderCircle } from 'lucide-react'
import { useTranslation } from 'react-i18next'
import './workspaceToolbar.css'

export interface FlowPillProps {
  // The precise-replace flow is analysing its video.
  analyzing: boolean
  // The viral-replica flow is writing its storyboard.
  storyboarding: boolean
}

export function FlowPill({ analyzing, storyboarding }: FlowPillProps) {
  const { t } = useTranslation()
  const texts = [
    analyzing && t('productWorkspace.videoDialogs.analyzingVideo'),
    storyboarding && t('productWorkspace.toolbar.viralStoryboarding'),
  ].filter((text): text is string => Boolean(text))
  // The live region stays mounted so that a pill appearing is announced.
  return (
    <div className="workspace-flow-pills" role="status">
      {texts.map((text) => (
        <span key={text} className="workspace-flow-pill">
          <LoaderCircle size={14} aria-hidden />
          {text}
        </span>
      ))}
    </div>
  )
}
