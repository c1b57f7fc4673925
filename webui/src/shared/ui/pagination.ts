// The page buttons of a paged list.
export type PageButton = number | 'ellipsis'

// Every page up to nine; beyond that the first, the last and two either side
// of the current one, with an ellipsis over each gap.
export function pageButtons(current: number, pages: number): PageButton[] {
  if (pages <= 9) return Array.from({ length: pages }, (_, i) => i + 1)
  const shown = new Set([1, pages])
  for (let page = current - 2; page <= current + 2; page += 1) if (page >= 1 && page <= pages) shown.add(page)
  const sorted = [...shown].sort((a, b) => a - b)
  const buttons: PageButton[] = []
  sorted.forEach((page, i) => {
    if (i > 0 && page - sorted[i - 1] > 1) buttons.push('ellipsis')
    buttons.push(page)
  })
  return buttons
}
