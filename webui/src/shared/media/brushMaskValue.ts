export interface BrushMaskValue {
  sourceImage: string
  maskImage: string
}

export function parseBrushMaskValue(value: unknown): BrushMaskValue | undefined {
  if (typeof value !== 'string' || !value.trim()) return undefined
  let parsed: unknown
  try {
    parsed = JSON.parse(value)
  } catch {
    return undefined
  }
  if (typeof parsed !== 'object' || parsed === null || Array.isArray(parsed)) return undefined
  const member = (key: string) => {
    const raw = (parsed as Record<string, unknown>)[key]
    return typeof raw === 'string' ? raw.trim() : ''
  }
  const sourceImage = member('sourceImage')
  return sourceImage ? { sourceImage, maskImage: member('maskImage') } : undefined
}

export function serializeBrushMaskValue(sourceImage: string, maskImage: string): string {
  return JSON.stringify({ sourceImage, maskImage })
}

export function isBrushMaskComplete(parsed: BrushMaskValue | undefined): boolean {
  return Boolean(parsed?.sourceImage && parsed.maskImage)
}
