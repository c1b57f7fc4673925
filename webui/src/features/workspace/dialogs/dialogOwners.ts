// The page's side of the feature dialogs: which are open and the canvas
// picture or video each was opened for. Opening a dialog whose definitions
// the catalog lacks reloads the catalog.
import { useCallback, useMemo, useRef, useState } from 'react'
import type { ProductDefinition } from '../../../shared/ipc/types'
import { dialogRegistry, productTypesOf, type DialogId, type DialogTarget, type OwnedDialogProps } from './registry'

interface OwnerState {
  open: boolean
  picture: string | null
  video: string | null
}

const closed: OwnerState = { open: false, picture: null, video: null }

export interface DialogCatalog {
  definitionOf(productType: string): ProductDefinition | null
  reload(): void
}

export function useDialogOwners(catalog: DialogCatalog) {
  const [states, setStates] = useState<Partial<Record<DialogId, OwnerState>>>({})
  const latest = useRef(catalog)
  latest.current = catalog

  const open = useCallback((id: DialogId, target: DialogTarget = {}) => {
    const { definitionOf, reload } = latest.current
    if (productTypesOf(id).some((type) => !definitionOf(type))) reload()
    setStates((all) => ({ ...all, [id]: { open: true, picture: target.picture ?? null, video: target.video ?? null } }))
  }, [])
  // A closed dialog keeps what it was opened for until it opens again.
  const close = useCallback(
    (id: DialogId) => setStates((all) => (all[id]?.open ? { ...all, [id]: { ...all[id], open: false } } : all)),
    [],
  )
  const closeAll = useCallback(
    () =>
      setStates((all) =>
        Object.values(all).some((state) => state.open)
          ? Object.fromEntries(Object.entries(all).map(([id, state]) => [id, { ...state, open: false }]))
          : all,
      ),
    [],
  )
  const openChangers = useMemo(
    () =>
      Object.fromEntries(dialogRegistry.map(({ id }) => [id, (next: boolean) => (next ? undefined : close(id))])) as Record<
        DialogId,
        (open: boolean) => void
      >,
    [close],
  )

  return useMemo(() => {
    const stateOf = (id: DialogId) => states[id] ?? closed
    return {
      open,
      close,
      closeAll,
      isOpen: (id: DialogId) => stateOf(id).open,
      videoPathOf: (id: DialogId) => stateOf(id).video,
      ownedProps: (id: DialogId): OwnedDialogProps => ({
        open: stateOf(id).open,
        onOpenChange: openChangers[id],
        baseImagePathOverride: stateOf(id).picture,
      }),
    }
  }, [states, open, close, closeAll, openChangers])
}

export type DialogOwners = ReturnType<typeof useDialogOwners>
