// Renders a hook in a probe component and exposes its latest value.
import { render, type Rendered } from '../../test/render'

export interface HookHandle<T> {
  readonly current: T
  view: Rendered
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
  }
}
