// One component mounted per test: `open` renders it and lets its first
// effects run, `rerender` gives it new properties; it is unmounted after
// every test.
import type { ComponentType } from 'react'
import { afterEach } from 'vitest'
import { flush, render, type Rendered } from './render'

export function dialogMount<P extends object>(component: ComponentType<P>) {
  const Component = component
  let view: Rendered | null = null
  afterEach(async () => {
    await view?.unmount()
    view = null
  })
  return {
    async open(props: P) {
      view = await render(<Component {...props} />)
      await flush()
    },
    async rerender(props: P) {
      await view?.rerender(<Component {...props} />)
      await flush()
    },
  }
}
