import { Pipette, Plus, X } from 'lucide-react'
import { useState } from 'react'
import { useTranslation } from 'react-i18next'
import { toast } from 'sonner'
import type { TaskFormField } from '../ipc/types'
import { brushColor, maxPaletteColors, normalizeHexColor, parseColorPalette } from './colorPalette'

interface Props {
  field: TaskFormField
  value: unknown
  onChange: (value: string[]) => void
}

interface EyeDropperLike {
  open(): Promise<{ sRGBHex: string }>
}
type EyeDropperConstructor = new () => EyeDropperLike

const digitsOf = (color: string) => color.slice(1).toUpperCase()

export function ColorPaletteField({ field, value, onChange }: Props) {
  const { t } = useTranslation()
  const colors = parseColorPalette(value, maxPaletteColors)
  const [current, setCurrent] = useState(colors[colors.length - 1] ?? brushColor)
  const [typed, setTyped] = useState(digitsOf(current))
  const [picking, setPicking] = useState(false)

  function choose(color: string) {
    setCurrent(color)
    setTyped(digitsOf(color))
  }

  function commit(next: string[]) {
    onChange(next)
    if (next.length > 0) choose(next[next.length - 1])
  }

  function add(candidate: string) {
    const color = normalizeHexColor(candidate)
    if (!color) return toast.error(t('task.colorPalette.invalidHex'))
    if (colors.includes(color)) return toast.error(t('task.colorPalette.alreadyAdded'))
    if (colors.length >= maxPaletteColors) return toast.error(t('task.colorPalette.maxColors', { count: maxPaletteColors }))
    commit([...colors, color])
  }

  async function pickFromScreen() {
    const EyeDropper = (window as unknown as { EyeDropper?: EyeDropperConstructor }).EyeDropper
    if (!EyeDropper) {
      toast.error(t('task.colorPalette.eyedropperUnsupported'))
      return
    }
    setPicking(true)
    try {
      const { sRGBHex } = await new EyeDropper().open()
      add(sRGBHex)
    } catch {
      // The user cancelled the pick.
    } finally {
      setPicking(false)
    }
  }

  return (
    <div className="color-palette">
      <div className="button-row">
        <input
          type="color"
          className="color-swatch-input"
          aria-label={t('task.colorPalette.colorPickerAria')}
          value={current}
          onChange={(event) => choose(event.target.value.toLowerCase())}
        />
        <span className="hex-prefix">#</span>
        <input
          className="input hex-input"
          aria-label={t('task.colorPalette.hexInputAria')}
          maxLength={6}
          value={typed}
          onChange={(event) => {
            const digits = event.target.value.replace(/[^0-9a-fA-F]/g, '').slice(0, 6).toUpperCase()
            setTyped(digits)
            if (digits.length === 6) setCurrent(`#${digits.toLowerCase()}`)
          }}
          onBlur={() => setTyped(digitsOf(current))}
          onKeyDown={(event) => {
            if (event.key !== 'Enter') return
            event.preventDefault()
            add(current)
          }}
        />
        <button type="button" className="button" disabled={colors.length >= maxPaletteColors} onClick={() => add(current)}>
          <Plus size={14} aria-hidden />
          {t('task.colorPalette.addColor')}
        </button>
        <button type="button" className="button" disabled={picking} onClick={() => void pickFromScreen()}>
          <Pipette size={14} aria-hidden />
          {picking ? t('task.colorPalette.picking') : t('task.colorPalette.pickFromScreen')}
        </button>
      </div>
      <p className="hint">{t('task.colorPalette.hint', { count: maxPaletteColors })}</p>
      {colors.length === 0 ? (
        <p className="empty">{t('task.colorPalette.empty')}</p>
      ) : (
        <ul className="color-list" aria-label={field.label}>
          {colors.map((color) => (
            <li key={color} className="color-chip">
              <span className="color-dot" style={{ background: color }} aria-hidden />
              <span>{digitsOf(color)}</span>
              <button
                type="button"
                className="icon-button"
                aria-label={t('task.colorPalette.removeColorAria', { color: digitsOf(color) })}
                onClick={() => commit(colors.filter((c) => c !== color))}
              >
                <X size={12} aria-hidden />
              </button>
            </li>
          ))}
        </ul>
      )}
    </div>
  )
}
