// The product's selling points as the header edits them: one row per point,
// stored joined by "；".
export const sellingPointSeparator = '；'
export const maxSellingPointRows = 30
export const maxSellingPointsLength = 200

export function sellingPointRows(stored: string): string[] {
  const rows = stored
    .split(sellingPointSeparator)
    .map((part) => part.trim())
    .filter((part) => part !== '')
  return rows.length > 0 ? rows : ['']
}

export function joinSellingPoints(rows: readonly string[]): string {
  return rows
    .map((row) => row.trim())
    .filter((row) => row !== '')
    .join(sellingPointSeparator)
}

// Removing the last row leaves one empty row.
export function withoutRow(rows: readonly string[], index: number): string[] {
  const next = rows.filter((_, position) => position !== index)
  return next.length > 0 ? next : ['']
}
