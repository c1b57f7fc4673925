// The frame of a dialog that makes one task per chosen item: extra pictures
// and the item list on the left; the selects and the prompt table beside.
import type { ReactNode } from 'react'
import type { WorkspaceProduct } from '../../workspaceProduct'
import { DialogSelects, type DialogSelect } from './DialogSelects'
import { ExtraPictures, FeatureDialogFrame } from './FeatureDialogFrame'
import { PromptTable, type PromptTableProps } from './PromptTable'
import type { useExtraPictures } from './extraPictures'
import type { useItemPrompts } from './useItemGroup'

export interface ItemDialogState {
  picture: string
  token: string
  estimate: number
  canSubmit: boolean
  submitting: boolean
  submit: () => Promise<void>
  extras: ReturnType<typeof useExtraPictures>
  prompts: ReturnType<typeof useItemPrompts>
  canGenerateAll: boolean
  generateAll: () => unknown
  generateRow: (value: string) => unknown
}

export interface ItemDialogFrameProps {
  open: boolean
  onOpenChange: (open: boolean) => void
  product: WorkspaceProduct
  state: ItemDialogState
  title: string
  className: string
  selects: DialogSelect[]
  table: Pick<PromptTableProps, 'rows' | 'itemHeading' | 'promptHeading' | 'emptyText' | 'placeholder'>
  listHeading: string
  list: ReactNode
}

export function ItemDialogFrame({ state: s, ...p }: ItemDialogFrameProps) {
  const aside = (
    <>
      <DialogSelects selects={p.selects} />
      <PromptTable
        {...p.table}
        state={s.prompts}
        token={s.token}
        canGenerateAll={s.canGenerateAll}
        onGenerateAll={() => void s.generateAll()}
        onGenerate={(value) => void s.generateRow(value)}
      />
    </>
  )
  return (
    <FeatureDialogFrame
      open={p.open}
      onOpenChange={p.onOpenChange}
      title={p.title}
      picture={s.picture}
      pictureVersion={p.product.updatedAt}
      points={s.estimate}
      canSubmit={s.canSubmit}
      submitting={s.submitting}
      onSubmit={() => void s.submit()}
      aside={aside}
      className={p.className}
    >
      <ExtraPictures paths={s.extras.paths} onAdd={s.extras.add} onRemove={s.extras.remove} token={s.token} product={p.product} />
      <section className="feature-dialog-section">
        <h3>
          {p.listHeading} <span aria-hidden>*</span>
        </h3>
        {p.list}
      </section>
    </FeatureDialogFrame>
  )
}
