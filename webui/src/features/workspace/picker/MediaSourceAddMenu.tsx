import { Plus } from 'lucide-react'
import { useCallback, useEffect, useLayoutEffect, useRef, useState } from 'react'
import { createPortal } from 'react-dom'
import { useTranslation } from 'react-i18next'
import { toast } from 'sonner'
import { ipc } from '../../../shared/ipc'
import { MediaSourcePickerDialog } from './MediaSourcePickerDialog'
import { holderOf, menuPosition, type AddMenuVariant } from './menuPlacement'
import { messageOf } from './pickerEntries'
import { pickLocalFiles } from './pickerSelection'
import './mediaPicker.css'

export interface MediaSourceAddMenuProps {
  accessToken: string
  productId: string
  productDirPath: string
  allowedExtensions: string[]
  maxFileSizeBytes: number
  remainingSlots: number
  disabled?: boolean
  ariaLabel?: string
  variant?: AddMenuVariant
  keepRemoteMediaUrls?: boolean
  onPathsSelected: (paths: string[]) => void
}

const k = (key: string) => `productWorkspace.mediaPicker.${key}`

interface Placement {
  node: HTMLElement
  left: number
  top: number
}

// The "+" of a media field: local files, or the picker dialog.
export function MediaSourceAddMenu({
  accessToken,
  productId,
  productDirPath,
  allowedExtensions,
  maxFileSizeBytes,
  remainingSlots,
  disabled = false,
  ariaLabel,
  variant = 'imageSlot',
  keepRemoteMediaUrls = false,
  onPathsSelected,
}: MediaSourceAddMenuProps) {
  const { t } = useTranslation()
  const [menuOpen, setMenuOpen] = useState(false)
  const [placement, setPlacement] = useState<Placement | null>(null)
  const [pickerOpen, setPickerOpen] = useState(false)
  const buttonRef = useRef<HTMLButtonElement>(null)
  const menuRef = useRef<HTMLDivElement>(null)
  const off = disabled || remainingSlots <= 0

  const place = useCallback(() => {
    const button = buttonRef.current
    if (!button) return
    const { node, holder } = holderOf(button)
    setPlacement({ node, ...menuPosition(button.getBoundingClientRect(), holder, variant) })
  }, [variant])

  useLayoutEffect(() => {
    if (menuOpen) place()
  }, [menuOpen, place])

  useEffect(() => {
    if (!menuOpen) return
    const onPointerDown = (event: PointerEvent) => {
      const target = event.target as Node
      if (!buttonRef.current?.contains(target) && !menuRef.current?.contains(target)) setMenuOpen(false)
    }
    // Ahead of an enclosing dialog's own Escape handling, which would close it.
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key !== 'Escape') return
      event.stopPropagation()
      setMenuOpen(false)
    }
    window.addEventListener('resize', place)
    window.addEventListener('scroll', place, true)
    document.addEventListener('pointerdown', onPointerDown, true)
    window.addEventListener('keydown', onKeyDown, true)
    return () => {
      window.removeEventListener('resize', place)
      window.removeEventListener('scroll', place, true)
      document.removeEventListener('pointerdown', onPointerDown, true)
      window.removeEventListener('keydown', onKeyDown, true)
    }
  }, [menuOpen, place])

  useEffect(() => {
    if (off) setMenuOpen(false)
  }, [off])

  async function chooseLocal() {
    setMenuOpen(false)
    if (remainingSlots <= 0) {
      toast.warning(t(k('maxReached')))
      return
    }
    try {
      const outcome = await pickLocalFiles(
        remainingSlots,
        (multiple) =>
          ipc.openFileDialog({ multiple, directory: false, filters: [{ name: t(k('filesFilter')), extensions: allowedExtensions }] }),
        (paths) => ipc.validateTaskFiles(paths, allowedExtensions, maxFileSizeBytes),
      )
      if (outcome.kind === 'cancelled') return
      if (outcome.kind === 'none-valid') {
        toast.warning(t(k('noValidFiles')))
        return
      }
      if (outcome.truncated) toast.warning(t(k('moreThanSlots'), { count: remainingSlots }))
      onPathsSelected(outcome.paths)
    } catch (failure) {
      toast.error(messageOf(failure, t(k('selectFileFailed'))))
    }
  }

  function chooseLibrary() {
    setMenuOpen(false)
    if (remainingSlots <= 0) {
      toast.warning(t(k('maxReached')))
      return
    }
    setPickerOpen(true)
  }

  const label = ariaLabel ?? t(k('addFile'))
  return (
    <>
      <button
        ref={buttonRef}
        type="button"
        className={variant === 'reference' ? 'button media-add-reference' : 'media-add-slot'}
        aria-label={label}
        aria-haspopup="menu"
        aria-expanded={menuOpen}
        disabled={off}
        onClick={() => setMenuOpen((open) => !open)}
      >
        {variant === 'reference' ? (
          <>
            <Plus size={14} aria-hidden />
            {t(k('reference'))}
          </>
        ) : (
          <Plus size={28} aria-hidden />
        )}
      </button>
      {menuOpen &&
        placement &&
        createPortal(
          <div ref={menuRef} role="menu" className="media-add-menu" style={{ left: placement.left, top: placement.top }}>
            <button type="button" role="menuitem" onClick={() => void chooseLocal()}>
              {t(k('fromLocal'))}
            </button>
            <button type="button" role="menuitem" onClick={chooseLibrary}>
              {t(k('fromLibrary'))}
            </button>
          </div>,
          placement.node,
        )}
      <MediaSourcePickerDialog
        open={pickerOpen}
        onOpenChange={setPickerOpen}
        accessToken={accessToken}
        productId={productId}
        productDirPath={productDirPath}
        allowedExtensions={allowedExtensions}
        maxFileSizeBytes={maxFileSizeBytes}
        maxSelectCount={remainingSlots}
        keepRemoteMediaUrls={keepRemoteMediaUrls}
        onConfirm={onPathsSelected}
      />
    </>
  )
}
