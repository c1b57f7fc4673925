// The cloud's candidate lists of a dialog and their category groups.
import { useCallback, useEffect, useMemo, useState } from 'react'
import { groupOptionsByCategory, normalizeProductOptions, type ProductOption } from '../../../../shared/features/vocabulary'
import { ipc } from '../../../../shared/ipc'

export interface OptionList {
  options: ProductOption[]
  // The cloud's name of the list; empty for the dialog's default title.
  title: string
}

const emptyList: OptionList = { options: [], title: '' }

// The candidate list of `optionKey`, fetched on opening and whenever the
// token, product or language changes while open; empty while signed out.
export function useProductOptions(open: boolean, token: string, optionKey: string, locale: string, productId: string): OptionList {
  const [list, setList] = useState<OptionList>(emptyList)
  useEffect(() => {
    if (!open) return
    if (!token) {
      setList(emptyList)
      return
    }
    let current = true
    ipc
      .fetchProductOption(token, optionKey, locale)
      .then((answer) => {
        if (!current) return
        const name = typeof (answer as { name?: unknown } | null)?.name === 'string' ? (answer as { name: string }).name.trim() : ''
        setList(answer ? { options: normalizeProductOptions(answer.options), title: name } : emptyList)
      })
      .catch(() => {
        if (current) setList(emptyList)
      })
    return () => {
      current = false
    }
  }, [open, token, optionKey, locale, productId])
  return list
}

// Category groups of the candidates (null when none has a category), all
// expanded again whenever the candidates change.
export function useCategoryGroups(options: ProductOption[]) {
  const [collapsed, setCollapsed] = useState<ReadonlySet<string>>(new Set())
  useEffect(() => setCollapsed(new Set()), [options])
  const groups = useMemo(() => (options.some((option) => option.category) ? groupOptionsByCategory(options) : null), [options])
  const toggle = useCallback(
    (category: string) =>
      setCollapsed((set) => {
        const next = new Set(set)
        if (!next.delete(category)) next.add(category)
        return next
      }),
    [],
  )
  return { groups, collapsed, toggle }
}
