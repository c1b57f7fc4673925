export const maxPaletteColors = 50
export const brushColor = '#713cdd'

export function normalizeHexColor(value: unknown): string | undefined {
  if (typeof value !== 'string') return undefined
  const trimmed = value.trim()
  const withHash = trimmed.startsWith('#') ? trimmed : `#${trimmed}`
  return /^#[0-9a-fA-F]{6}$/.test(withHash) ? withHash.toLowerCase() : undefined
}

// Reads a palette value (a list, or a text of colours separated by commas,
// full-width commas or blanks): valid, distinct colours, at most `max`.
export function parseColorPalette(value: unknown, max: number = maxPaletteColors): string[] {
  const entries: unknown[] = Array.isArray(value)
    ? value
    : typeof value === 'string' && value.trim()
      ? value.split(/[,，\s]+/)
      : []
  const colors: string[] = []
  for (const entry of entries) {
    if (colors.length >= max) break
    const color = normalizeHexColor(entry)
    if (color && !colors.includes(color)) colors.push(color)
  }
  return colors
}

export function hexToRgba(hex: string, alpha: number): string {
  const match = /^#?([0-9a-fA-F]{2})([0-9a-fA-F]{2})([0-9a-fA-F]{2})$/.exec(typeof hex === 'string' ? hex.trim() : '')
  const [r, g, b] = match ? match.slice(1).map((h) => parseInt(h, 16)) : [113, 60, 221]
  return `rgba(${r},${g},${b},${alpha})`
}
