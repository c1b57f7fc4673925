// Two buttons above the selected image that open the text panel and the
// free-edit bar.
import { useTranslation } from 'react-i18next'
import type { CanvasTextTools } from './useCanvasTextTools'

export interface CanvasTextToolsBarProps {
  tools: CanvasTextTools
  frame: { x: number; y: number; width: number }
}

export function CanvasTextToolsBar({ tools, frame }: CanvasTextToolsBarProps) {
  const { t } = useTranslation()
  return (
    <div
      className="workspace-text-tools"
      style={{ left: frame.x + frame.width / 2, top: frame.y - 36 }}
      onPointerDown={(event) => event.stopPropagation()}
    >
      <button type="button" className="button" disabled={tools.textEditBusy} onClick={tools.openTextEdit}>
        {tools.textEditBusy && <span className="spinner" aria-hidden />}
        {t('productWorkspace.features.textEdit')}
      </button>
      <button type="button" className="button" onClick={tools.openFreeEdit}>
        {t('productWorkspace.features.freeEdit')}
      </button>
    </div>
  )
}
