// The item menu of the canvas: where it opens, which entries the selection
// offers, and the small actions it carries out itself.
import { useCallback, useEffect, useRef, useState } from 'react'
import { useTranslation } from 'react-i18next'
import { toast } from 'sonner'
import { ipc } from '../../shared/ipc'
import { isFailedPlaceholder, isPlainImage, isPlainVideo, isRunningPlaceholder, type CanvasItem } from './canvasItems'
import { CanvasMenuBox, CanvasSubmenu } from './CanvasMenu'
import { pictureMenuEntries, videoMenuEntries, type DialogId, type DialogTarget, type MenuEntry, type PictureSubmenu } from './dialogs/registry'
import { errorText } from './errorText'
import type { WorkspaceScene } from './useWorkspaceCanvas'

export type PathCallback = (path: string) => void

export interface MenuState {
  // Canvas pixels.
  x: number
  y: number
  itemId: string
  submenu: 'images' | 'videos' | null
}

// The menu's state: opened on an item (selecting it unless it is part of a
// larger selection), closed on Escape, a resize or any scroll.
export function useItemMenu(scene: WorkspaceScene, container: () => HTMLElement | null, onOpen: () => void) {
  const [menu, setMenu] = useState<MenuState | null>(null)
  const latest = useRef({ container, onOpen })
  latest.current = { container, onOpen }

  useEffect(() => {
    if (!menu) return
    const close = () => setMenu(null)
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape') close()
    }
    window.addEventListener('keydown', onKey)
    window.addEventListener('resize', close)
    window.addEventListener('scroll', close, true)
    return () => {
      window.removeEventListener('keydown', onKey)
      window.removeEventListener('resize', close)
      window.removeEventListener('scroll', close, true)
    }
  }, [menu])

  const openFor = useCallback(
    (item: CanvasItem | null, clientX: number, clientY: number) => {
      if (!item || !item.assetPath.trim()) return
      latest.current.onOpen()
      const selected = scene.getSelectedItems().map((entry) => entry.id)
      if (!(selected.length > 1 && selected.includes(item.id))) scene.setSelection([item.id])
      const bounds = latest.current.container()?.getBoundingClientRect()
      setMenu({ x: clientX - (bounds?.left ?? 0), y: clientY - (bounds?.top ?? 0), itemId: item.id, submenu: null })
    },
    [scene],
  )

  return { menu, setMenu, openFor, close: useCallback(() => setMenu(null), []) }
}

// What the menu's entries start.
export interface ItemMenuActions {
  onOpenDialog?: (id: DialogId, target: DialogTarget) => void
  onSplitVideo?: PathCallback
  splittingVideo?: boolean
  onMergeImages?: (paths: string[]) => void
  onSetBaseImage?: (path: string) => Promise<void>
  onRegenerate(item: CanvasItem): void
  regenerating: boolean
  onDelete(): void
}

async function openInFolder(path: string, t: (key: string) => string) {
  try {
    await ipc.revealPathInFileManager(path)
    return
  } catch {
    // Falls back to the parent folder.
  }
  const normalized = path.replace(/\\/g, '/')
  const slash = normalized.lastIndexOf('/')
  if (slash < 0) {
    toast.error(t('productWorkspace.canvas.assetFolderNotFound'))
    return
  }
  try {
    await ipc.openDirectory(normalized.slice(0, slash) || '/')
  } catch (error) {
    toast.error(errorText(error) || t('productWorkspace.canvas.openFolderFailed'))
  }
}

export function CanvasItemMenu(props: {
  menu: MenuState
  setMenu: (update: (current: MenuState | null) => MenuState | null) => void
  scene: WorkspaceScene
  container: () => HTMLElement | null
  actions: ItemMenuActions
}) {
  const { t } = useTranslation()
  const { menu, scene, actions } = props
  const target = scene.getItem(menu.itemId)
  if (!target) return null
  const selected = scene.getSelectedItems()
  const one = selected.length === 1
  const failed = isFailedPlaceholder(target)
  const plainImage = one && isPlainImage(target)
  const plainVideo = one && isPlainVideo(target)
  const close = () => props.setMenu(() => null)
  const { onOpenDialog, onMergeImages, onSetBaseImage } = actions

  const entry = (label: string, action: (() => void) | undefined, busy = false) =>
    action && (
      <button type="button" role="menuitem" className="workspace-menu-item" disabled={busy} onClick={action}>
        {busy && <span className="spinner workspace-menu-spinner" aria-hidden />}
        {label}
      </button>
    )
  const withPath = (callback: PathCallback | undefined) =>
    callback &&
    (() => {
      close()
      callback(target.assetPath)
    })
  // The dialogs a single plain picture or video offers, opened for it.
  const dialogEntry = ({ id, labelKey }: MenuEntry, target: DialogTarget) =>
    onOpenDialog && (
      <span key={id}>
        {entry(t(labelKey), () => {
          close()
          onOpenDialog(id, target)
        })}
      </span>
    )
  const submenu = (kind: PictureSubmenu) => {
    if (!onOpenDialog) return null
    return (
      <CanvasSubmenu
        label={t(kind === 'images' ? 'productWorkspace.canvas.menu.generateImages' : 'productWorkspace.canvas.menu.generateVideos')}
        open={menu.submenu === kind}
        onOpen={() => props.setMenu((current) => current && { ...current, submenu: kind })}
        onClose={() => props.setMenu((current) => current && { ...current, submenu: null })}
      >
        {pictureMenuEntries(kind).map((shown) => dialogEntry(shown, { picture: target.assetPath }))}
      </CanvasSubmenu>
    )
  }
  const restoreOriginalSize = () => {
    close()
    if (!scene.restoreSelectedOriginalSize()) {
      toast.error(t('productWorkspace.canvas.originalSizeUnsupported'))
      return
    }
    scene.emit('interaction')
    toast.success(t('productWorkspace.canvas.restoredOriginalSize'))
  }
  const mergeable = selected.length >= 2 && selected.every(isPlainImage)

  return (
    <CanvasMenuBox at={menu} container={props.container} onClose={close}>
      {plainImage && submenu('images')}
      {plainImage && submenu('videos')}
      {plainVideo && entry(t('productWorkspace.canvas.menu.split15s'), withPath(actions.onSplitVideo), actions.splittingVideo)}
      {plainVideo && videoMenuEntries().map((shown) => dialogEntry(shown, { video: target.assetPath }))}
      {one && !failed && entry(t('productWorkspace.canvas.menu.originalSize'), restoreOriginalSize)}
      {one &&
        !failed &&
        entry(t('productWorkspace.canvas.menu.openInFolder'), () => {
          close()
          void openInFolder(target.assetPath, t)
        })}
      {failed && entry(t('productWorkspace.canvas.menu.regenerate'), () => actions.onRegenerate(target), actions.regenerating)}
      {mergeable &&
        onMergeImages &&
        entry(t('productWorkspace.canvas.menu.mergeImages'), () => {
          close()
          onMergeImages(selected.map((item) => item.assetPath))
        })}
      {plainImage &&
        onSetBaseImage &&
        entry(t('productWorkspace.canvas.menu.setAsBaseImage'), () => {
          close()
          onSetBaseImage(target.assetPath).catch((error: unknown) => {
            toast.error(errorText(error) || t('productWorkspace.canvas.setBaseImageFailed'))
          })
        })}
      {!isRunningPlaceholder(target) &&
        entry(t('productWorkspace.canvas.menu.delete'), () => {
          close()
          actions.onDelete()
        })}
    </CanvasMenuBox>
  )
}
