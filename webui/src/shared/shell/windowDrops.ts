// Files dragged onto the desktop window from outside. The window claims such
// drags from the page and reports them as page events instead: one enter when
// the drag comes in (no motion updates follow), a leave, and the drop with the
// local paths of the dropped files.

export interface WindowDropEvent {
  type: 'enter' | 'over' | 'leave' | 'drop'
  // Physical pixels from the window's top left corner.
  position: { x: number; y: number }
  paths: string[]
}

const shellEvents = {
  'velmora:drag-enter': 'enter',
  'velmora:drag-leave': 'leave',
  'velmora:drag-drop': 'drop',
} as const

type ShellEventName = keyof typeof shellEvents

const isObject = (value: unknown): value is Record<string, unknown> =>
  typeof value === 'object' && value !== null && !Array.isArray(value)

const finiteOr0 = (value: unknown) => (typeof value === 'number' && Number.isFinite(value) ? value : 0)

// The window measures in view coordinates (CSS pixels at the view's zoom of 1).
function physicalPosition(detail: Record<string, unknown>): { x: number; y: number } {
  const position = isObject(detail.position) ? detail.position : {}
  const ratio = window.devicePixelRatio || 1
  return { x: finiteOr0(position.x) * ratio, y: finiteOr0(position.y) * ratio }
}

function toDropEvent(name: ShellEventName, event: Event): WindowDropEvent {
  const detail = event instanceof CustomEvent && isObject(event.detail) ? event.detail : {}
  const paths = Array.isArray(detail.paths) ? detail.paths.filter((path): path is string => typeof path === 'string') : []
  const type = shellEvents[name]
  return { type, position: physicalPosition(detail), paths: type === 'drop' ? paths : [] }
}

export function subscribeWindowDrops(handler: (event: WindowDropEvent) => void): () => void {
  const listeners = (Object.keys(shellEvents) as ShellEventName[]).map((name) => {
    const listener = (event: Event) => handler(toDropEvent(name, event))
    window.addEventListener(name, listener)
    return () => window.removeEventListener(name, listener)
  })
  return () => listeners.forEach((remove) => remove())
}
