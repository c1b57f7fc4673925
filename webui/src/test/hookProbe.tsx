// Renders a hook in a probe component and exposes its latest value.
import { render, type Rendered } from './render'

export interface HookHandle<T> {
  readonly current: T
  view: Rendered
  // Renders the probe again, so the hook reads what its closure sees now.
  rerender(): Promise<void>
}

export async function renderHookValue<T>(useHook: () => T): Promise<HookHandle<T>> {
  const box: { value?: T } = {}
  function Probe() {
    box.value = useHook()
    return null
  }
  const view = await render(<Probe />)
  return {
    get current() {
      return box.value as T
    },
    view,
    rerender: () => view.rerender(<Probe />),
  }
}
