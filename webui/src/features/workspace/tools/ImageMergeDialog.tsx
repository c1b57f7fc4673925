// Stitching selected images into one tall image: the order is set by dragging
// thumbnails, the width from the images' own widths or typed.
import { DndContext, PointerSensor, closestCenter, useSensor, useSensors, type DragEndEvent } from '@dnd-kit/core'
import { SortableContext, arrayMove, horizontalListSortingStrategy, useSortable } from '@dnd-kit/sortable'
import { useCallback, useEffect, useRef, useState, type ReactNode } from 'react'
import { useTranslation } from 'react-i18next'
import { toast } from 'sonner'
import { ipc, toAssetUrl } from '../../../shared/ipc'
import { errorMessageOf } from '../../../shared/media/pickFiles'
import { DialogFrame } from '../../../shared/ui/DialogFrame'
import { fileNameOf } from '../sceneDocument'
import type { WorkspaceScene } from '../useWorkspaceCanvas'
import type { WorkspaceProduct } from '../workspaceProduct'
import { productFolder } from './cropGeometry'
import './mediaTools.css'

const texts = 'productWorkspace.mediaTools.merge.'
const dragStartDistance = 6
const defaultCustomWidth = '1024'

export type MergeWidthMode = 'max' | 'min' | 'custom'

export interface MergeSource {
  path: string
  name: string
  id: string
}

// Max and min over the widths that could be read; 0 when none could.
export function knownWidthRange(widths: readonly (number | null | undefined)[]): { max: number; min: number } {
  const known = widths.filter((width): width is number => typeof width === 'number' && width > 0)
  return known.length === 0 ? { max: 0, min: 0 } : { max: Math.max(...known), min: Math.min(...known) }
}

export function finalMergeWidth(mode: MergeWidthMode, range: { max: number; min: number }, customText: string): number {
  if (mode === 'max') return range.max
  if (mode === 'min') return range.min
  const custom = Number(customText.trim() === '' ? NaN : customText)
  return Number.isFinite(custom) && custom > 0 ? Math.round(custom) : 0
}

// The natural width of a picture, or null when it cannot be loaded.
export function readNaturalWidth(url: string): Promise<number | null> {
  return new Promise((resolve) => {
    const image = new window.Image()
    image.onload = () => resolve(image.naturalWidth > 0 ? image.naturalWidth : null)
    image.onerror = () => resolve(null)
    image.src = url
  })
}

function Thumbnail({ source, order }: { source: MergeSource; order: number }) {
  const { attributes, listeners, setNodeRef, transform, transition, isDragging } = useSortable({ id: source.id })
  return (
    <div
      ref={setNodeRef}
      className="merge-thumb"
      data-path={source.path}
      style={{
        transform: transform ? `translate3d(${transform.x}px, ${transform.y}px, 0)` : undefined,
        transition,
        opacity: isDragging ? 0.6 : 1,
      }}
      {...attributes}
      {...listeners}
    >
      <span className="merge-thumb-order">{order}</span>
      <img src={toAssetUrl(source.path)} alt="" draggable={false} />
      <span className="merge-thumb-name" title={source.name}>
        {source.name}
      </span>
    </div>
  )
}

export interface ImageMergeDialogProps {
  open: boolean
  sources: MergeSource[]
  // Widths read in earlier openings, by path.
  knownWidths?: ReadonlyMap<string, number | null>
  onOpenChange(open: boolean): void
  onConfirm(paths: string[], targetWidth: number): Promise<void>
  readWidth?: (path: string) => Promise<number | null>
}

export function ImageMergeDialog({
  open,
  sources,
  knownWidths,
  onOpenChange,
  onConfirm,
  readWidth = (path) => readNaturalWidth(toAssetUrl(path)),
}: ImageMergeDialogProps) {
  const { t } = useTranslation()
  const [items, setItems] = useState<MergeSource[]>(sources)
  const [mode, setMode] = useState<MergeWidthMode>('max')
  const [customText, setCustomText] = useState(defaultCustomWidth)
  const [widths, setWidths] = useState<ReadonlyMap<string, number | null>>(new Map())
  const [merging, setMerging] = useState(false)
  const sensors = useSensors(useSensor(PointerSensor, { activationConstraint: { distance: dragStartDistance } }))

  // Each opening starts from the selection; the widths are read while open.
  useEffect(() => {
    if (!open) {
      setMerging(false)
      return
    }
    setItems(sources)
    setMode('max')
    const earlier = knownWidthRange(sources.map((source) => knownWidths?.get(source.path)))
    setCustomText(earlier.max > 0 ? String(earlier.max) : defaultCustomWidth)
    setWidths(new Map())
    let current = true
    for (const path of new Set(sources.map((source) => source.path))) {
      void readWidth(path)
        .catch(() => null)
        .then((width) => {
          if (current) setWidths((known) => new Map(known).set(path, width))
        })
    }
    return () => {
      current = false
    }
    // A new reader function on each render must not restart the reads.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [open, sources])

  const range = knownWidthRange(items.map((item) => widths.get(item.path)))
  const width = finalMergeWidth(mode, range, customText)
  const shown = (value: number) => (value > 0 ? String(value) : '-')

  const onDragEnd = ({ active, over }: DragEndEvent) => {
    if (!over || active.id === over.id) return
    setItems((list) => {
      const from = list.findIndex((item) => item.id === active.id)
      const to = list.findIndex((item) => item.id === over.id)
      return from < 0 || to < 0 ? list : arrayMove(list, from, to)
    })
  }

  const confirm = async () => {
    setMerging(true)
    try {
      await onConfirm(
        items.map((item) => item.path),
        width,
      )
    } finally {
      setMerging(false)
    }
  }

  const modeChoice = (value: MergeWidthMode, label: string) => (
    <label>
      <input type="radio" name="merge-width-mode" value={value} checked={mode === value} onChange={() => setMode(value)} /> {label}
    </label>
  )

  return (
    <DialogFrame open={open} onOpenChange={onOpenChange} title={t(`${texts}title`)} description={t(`${texts}hint`)} className="merge-dialog">
      <DndContext sensors={sensors} collisionDetection={closestCenter} onDragEnd={onDragEnd}>
        <SortableContext items={items.map((item) => item.id)} strategy={horizontalListSortingStrategy}>
          <div className="merge-row" data-testid="merge-row">
            {items.map((item, index) => (
              <Thumbnail key={item.id} source={item} order={index + 1} />
            ))}
          </div>
        </SortableContext>
      </DndContext>
      <div className="merge-summary">
        <span>{t(`${texts}count`, { count: items.length })}</span>
        <span data-testid="merge-final-width">{t(`${texts}finalWidth`, { width: shown(width) })}</span>
      </div>
      <div className="merge-modes">
        {modeChoice('max', t(`${texts}max`, { width: shown(range.max) }))}
        {modeChoice('min', t(`${texts}min`, { width: shown(range.min) }))}
        {modeChoice('custom', t(`${texts}custom`))}
        <input
          type="number"
          min={1}
          aria-label={t(`${texts}customWidth`)}
          disabled={mode !== 'custom'}
          value={customText}
          onChange={(event) => setCustomText(event.target.value)}
        />
        <span>{t(`${texts}px`)}</span>
      </div>
      <div className="dialog-actions">
        <button type="button" className="button" onClick={() => onOpenChange(false)}>
          {t(`${texts}cancel`)}
        </button>
        <button
          type="button"
          className="button button-primary"
          disabled={merging || items.length === 0 || width === 0}
          onClick={() => void confirm()}
        >
          {merging ? t(`${texts}merging`) : t(`${texts}confirm`)}
        </button>
      </div>
    </DialogFrame>
  )
}

export interface ImageMergeArgs {
  scene: WorkspaceScene
  product: WorkspaceProduct
}

// The dialog for the item menu's "Merge images" and what its confirmation does.
export function useImageMerge({ scene, product }: ImageMergeArgs): { open(paths: string[]): void; dialog: ReactNode } {
  const { t } = useTranslation()
  const [open, setOpen] = useState(false)
  const [sources, setSources] = useState<MergeSource[]>([])
  const widths = useRef(new Map<string, number | null>())

  const openWith = useCallback(
    (paths: string[]) => {
      const now = Date.now()
      setSources(
        paths.map((path, index) => {
          const caption = scene.findItemByPath(path)?.assetName.trim()
          return { path, name: caption || fileNameOf(path), id: `${path}#${index}#${now}` }
        }),
      )
      setOpen(true)
    },
    [scene],
  )

  const readWidth = useCallback(async (path: string) => {
    const width = await readNaturalWidth(toAssetUrl(path))
    widths.current.set(path, width)
    return width
  }, [])

  const confirm = async (paths: string[], targetWidth: number) => {
    const folder = productFolder(product.productDirPath)
    if (!folder) {
      toast.error(t('productWorkspace.mediaTools.invalidProductFolder', { feature: t(`${texts}title`) }))
      return
    }
    try {
      const written = await ipc.mergeImageFilesVertical(paths, `${folder}/${t(`${texts}title`)}.png`, targetWidth)
      scene.addImageAsset(toAssetUrl(written), { sourcePath: written, assetName: fileNameOf(written), mediaType: 'image' })
      scene.emit('import')
      setOpen(false)
      toast.success(t(`${texts}done`))
    } catch (error) {
      toast.error(errorMessageOf(error) ?? t(`${texts}failed`))
    }
  }

  const dialog = (
    <ImageMergeDialog
      open={open}
      sources={sources}
      knownWidths={widths.current}
      onOpenChange={setOpen}
      onConfirm={confirm}
      readWidth={readWidth}
    />
  )
  return { open: openWith, dialog }
}
