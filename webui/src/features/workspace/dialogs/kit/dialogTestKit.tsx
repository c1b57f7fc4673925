// Helpers of the feature dialogs' component tests: one mounted dialog per
// test, its common props and the controls found by their text.
import { act, type ReactNode } from 'react'
import { vi } from 'vitest'
import { byText, click, flush, render, type Rendered } from '../../../../test/render'
import type { WorkspaceProduct } from '../../workspaceProduct'

export function mountedDialog() {
  let view: Rendered | null = null
  return {
    async open(node: ReactNode) {
      view = await render(node)
      await flush()
    },
    async rerender(node: ReactNode) {
      await view?.rerender(node)
      await flush()
    },
    async unmount() {
      await view?.unmount()
      view = null
    },
  }
}

// The properties every dialog takes besides its definition.
export function frameProps(product: WorkspaceProduct, pointsBalance: number) {
  return {
    open: true,
    onOpenChange: vi.fn(),
    product,
    baseImagePathOverride: null,
    session: { accessToken: 'tok', pointsBalance },
    onTasksCreated: vi.fn(),
  }
}

export const buttonNamed = (text: string) => byText(document.body, 'button', text) as HTMLButtonElement

export const tickCandidate = (label: string) => click(byText(document.body, 'label', label)?.querySelector('input'))

export async function chooseValue(select: HTMLSelectElement, value: string) {
  await act(async () => {
    select.value = value
    select.dispatchEvent(new Event('change', { bubbles: true }))
  })
}
