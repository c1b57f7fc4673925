import { afterEach, describe, expect, it, vi } from 'vitest'
import { byText, click, flush, render, typeInto, type Rendered } from '../../../test/render'
import { finalMergeWidth, ImageMergeDialog, knownWidthRange, type MergeSource } from './ImageMergeDialog'

const sources: MergeSource[] = [
  { path: '/p/a.png', name: 'a.png', id: 'a' },
  { path: '/p/b.png', name: 'b.png', id: 'b' },
]

let view: Rendered | null = null
afterEach(async () => {
  await view?.unmount()
  view = null
})

async function open(readWidth: (path: string) => Promise<number | null>) {
  const onConfirm = vi.fn(async () => undefined)
  view = await render(<ImageMergeDialog open sources={sources} onOpenChange={() => undefined} onConfirm={onConfirm} readWidth={readWidth} />)
  await flush()
  const confirm = () => byText(document.body, 'button', 'Confirm') as HTMLButtonElement
  const finalWidth = () => document.querySelector('[data-testid="merge-final-width"]')?.textContent
  return { onConfirm, confirm, finalWidth }
}

describe('merge width', () => {
  it.each([
    ['max', [800, null, 1200], '', 1200],
    ['min', [800, null, 1200], '', 800],
    ['max', [null, undefined], '', 0],
    ['custom', [], '640.6', 641],
    ['custom', [800], '0', 0],
    ['custom', [800], 'wide', 0],
  ] as const)('%s of %j with "%s" is %d', (mode, widths, custom, expected) => {
    expect(finalMergeWidth(mode, knownWidthRange(widths), custom)).toBe(expected)
  })
})

describe('ImageMergeDialog', () => {
  it('leaves max and min at 0 and Confirm disabled when no width can be read, until a custom width is given', async () => {
    const dialog = await open(async () => null)
    expect(dialog.finalWidth()).toBe('Final width: - px')
    expect(document.body.textContent).toContain('Max (-)')
    expect(document.body.textContent).toContain('Min (-)')
    expect(document.body.textContent).toContain('Images: 2')
    expect(dialog.confirm().disabled).toBe(true)

    await click(document.querySelector('input[value="custom"]'))
    await typeInto(document.querySelector('input[type="number"]'), '900')
    expect(dialog.finalWidth()).toBe('Final width: 900 px')
    expect(dialog.confirm().disabled).toBe(false)
    await click(dialog.confirm())
    expect(dialog.onConfirm).toHaveBeenCalledWith(['/p/a.png', '/p/b.png'], 900)
  })

  it('offers the widths it could read', async () => {
    const dialog = await open(async (path) => (path === '/p/a.png' ? 640 : 1080))
    expect(dialog.finalWidth()).toBe('Final width: 1080 px')
    await click(document.querySelector('input[value="min"]'))
    expect(dialog.finalWidth()).toBe('Final width: 640 px')
    expect(dialog.confirm().disabled).toBe(false)
  })
})
