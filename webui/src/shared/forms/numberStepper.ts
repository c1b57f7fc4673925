export interface StepBounds {
  min?: number | null
  max?: number | null
  step?: number | null
}

const isNumber = (value: unknown): value is number => typeof value === 'number' && Number.isFinite(value)

function decimalsOf(step: number): number {
  const text = String(step)
  const exponent = /e-(\d+)$/.exec(text)
  if (exponent) return Number(exponent[1]) + (text.split('e')[0].split('.')[1]?.length ?? 0)
  return text.split('.')[1]?.length ?? 0
}

// One press of the minus (-1) or plus (+1) button.
export function stepNumber(value: string, direction: 1 | -1, bounds: StepBounds): string {
  const step = isNumber(bounds.step) ? bounds.step : 1
  const parsed = value.trim() === '' ? Number.NaN : Number(value.trim())
  const base = Number.isFinite(parsed) ? parsed : isNumber(bounds.min) ? bounds.min : 0
  let next = base + direction * step
  if (isNumber(bounds.min)) next = Math.max(bounds.min, next)
  if (isNumber(bounds.max)) next = Math.min(bounds.max, next)
  return Number.isInteger(step) ? String(next) : next.toFixed(decimalsOf(step))
}
