// The workspace header: back, the base image, the name (click to rename), the
// selling points (click to edit) and "Find inspiration".
import { ArrowLeft, Lightbulb } from 'lucide-react'
import { useRef, useState } from 'react'
import { useTranslation } from 'react-i18next'
import { toast } from 'sonner'
import { errorMessageOf } from '../dialogs/kit/submitSteps'
import { pictureUrl } from '../dialogs/kit/FeatureDialogFrame'
import type { WorkspaceProduct } from '../workspaceProduct'
import { SellingPointsDialog } from './SellingPointsDialog'

export const maxProductNameLength = 120

export interface ProductHeaderProps {
  product: WorkspaceProduct
  onBack: () => void
  onRename: (name: string) => Promise<void>
  onSaveSellingPoints: (joined: string) => Promise<void>
  // The button shows once the page offers the inspiration dialog.
  onFindInspiration?: () => void
}

export function ProductHeader({ product, onBack, onRename, onSaveSellingPoints, onFindInspiration }: ProductHeaderProps) {
  const { t } = useTranslation()
  const [editing, setEditing] = useState(false)
  const [draft, setDraft] = useState('')
  const [renaming, setRenaming] = useState(false)
  const [pointsOpen, setPointsOpen] = useState(false)
  // Escape leaves the field without the save that leaving it would start.
  const skipSave = useRef(false)

  const startEditing = () => {
    setDraft(product.name)
    setEditing(true)
  }

  const finishEditing = async () => {
    if (renaming) return
    if (skipSave.current) {
      skipSave.current = false
      setEditing(false)
      return
    }
    const name = draft.trim()
    if (!name) {
      toast.error(t('productWorkspace.header.nameEmpty'))
      return
    }
    if (name === product.name) {
      setEditing(false)
      return
    }
    setRenaming(true)
    try {
      await onRename(name)
      setEditing(false)
      toast.success(t('productWorkspace.header.nameUpdated'))
    } catch (error) {
      toast.error(errorMessageOf(error, t('productWorkspace.header.nameSaveFailed')))
    } finally {
      setRenaming(false)
    }
  }

  const sellingPoints = product.sellingPoints.trim()
  return (
    <header className="workspace-header">
      <button type="button" className="icon-button" aria-label={t('productWorkspace.backToHome')} title={t('productWorkspace.backToHome')} onClick={onBack}>
        <ArrowLeft size={18} aria-hidden />
      </button>
      {product.baseImagePath && <img className="workspace-header-thumb" src={pictureUrl(product.baseImagePath, product.updatedAt)} alt="" />}
      <div className="workspace-header-text">
        {editing ? (
          <input
            className="input workspace-name-input"
            type="text"
            autoFocus
            value={draft}
            maxLength={maxProductNameLength}
            disabled={renaming}
            aria-label={t('productWorkspace.header.editName')}
            onChange={(event) => setDraft(event.target.value)}
            onKeyDown={(event) => {
              if (event.key === 'Enter') event.currentTarget.blur()
              if (event.key === 'Escape') {
                skipSave.current = true
                event.currentTarget.blur()
              }
            }}
            onBlur={() => void finishEditing()}
          />
        ) : (
          <h1 className="workspace-title">
            <button type="button" className="workspace-name-button" title={t('productWorkspace.header.editName')} onClick={startEditing}>
              {product.name}
            </button>
          </h1>
        )}
        <button
          type="button"
          className="workspace-selling-points"
          title={t('productWorkspace.header.editSellingPointsHint')}
          onClick={() => setPointsOpen(true)}
        >
          {sellingPoints || t('productWorkspace.header.noSellingPoints')}
        </button>
      </div>
      {onFindInspiration && (
        <button type="button" className="button workspace-inspiration-button" onClick={onFindInspiration}>
          <Lightbulb size={16} aria-hidden />
          {t('productWorkspace.header.findInspiration')}
        </button>
      )}
      <SellingPointsDialog open={pointsOpen} onOpenChange={setPointsOpen} sellingPoints={product.sellingPoints} onSave={onSaveSellingPoints} />
    </header>
  )
}
