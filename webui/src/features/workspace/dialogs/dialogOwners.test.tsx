import { act } from 'react'
import { afterEach, describe, expect, it, vi } from 'vitest'
import type { ProductDefinition } from '../../../shared/ipc/types'
import { renderHookValue, type HookHandle } from '../../../test/hookProbe'
import { useDialogOwners } from './dialogOwners'
import type { DialogId } from './registry'

let handle: HookHandle<ReturnType<typeof useDialogOwners>> | null = null
afterEach(async () => {
  await handle?.view.unmount()
  handle = null
})

// The owners over a catalog that holds the given product types.
async function owners(heldTypes: string[] = []) {
  const catalog = {
    definitionOf: (type: string) => (heldTypes.includes(type) ? ({ productType: type } as ProductDefinition) : null),
    reload: vi.fn(),
  }
  handle = await renderHookValue(() => useDialogOwners(catalog))
  return { h: handle, reload: catalog.reload }
}

const seen = (h: HookHandle<ReturnType<typeof useDialogOwners>>, id: DialogId) => [
  h.current.ownedProps(id).open,
  h.current.ownedProps(id).baseImagePathOverride,
  h.current.videoPathOf(id),
]

describe('useDialogOwners', () => {
  it('opens for a picture without a video, or for a video without a picture', async () => {
    const { h, reload } = await owners()
    await act(async () => h.current.open('viralReplica', { picture: '/p/a.png' }))
    expect(seen(h, 'viralReplica')).toEqual([true, '/p/a.png', null])
    await act(async () => h.current.open('viralReplica', { video: '/p/clip.mp4' }))
    expect(seen(h, 'viralReplica')).toEqual([true, null, '/p/clip.mp4'])
    await act(async () => h.current.ownedProps('viralReplica').onOpenChange(false))
    expect(h.current.ownedProps('viralReplica').open).toBe(false)
    await act(async () => h.current.open('viralReplica'))
    expect(seen(h, 'viralReplica').slice(1)).toEqual([null, null])
    expect(reload).toHaveBeenCalledTimes(3)
  })

  it.each([
    ['both definitions held', ['cloud.video_script_storyboard', 'cloud.storyboard_to_video'], 0],
    ['the second missing', ['cloud.video_script_storyboard'], 1],
    ['the first missing', ['cloud.storyboard_to_video'], 1],
  ])('reloads the catalog on opening only when a definition is missing (%s)', async (_, held, reloads) => {
    const { h, reload } = await owners(held)
    await act(async () => h.current.open('viralReplica'))
    expect(reload).toHaveBeenCalledTimes(reloads)
  })

  it('keeps each dialog apart and closes them all at once', async () => {
    const { h } = await owners()
    await act(async () => h.current.open('productSet', { picture: '/p/a.png' }))
    await act(async () => h.current.open('preciseReplace', { video: '/p/clip.mp4' }))
    expect(seen(h, 'productSet')).toEqual([true, '/p/a.png', null])
    expect(seen(h, 'preciseReplace')).toEqual([true, null, '/p/clip.mp4'])
    expect(h.current.isOpen('detailImage')).toBe(false)
    await act(async () => h.current.close('productSet'))
    expect([h.current.isOpen('productSet'), h.current.isOpen('preciseReplace')]).toEqual([false, true])
    await act(async () => h.current.closeAll())
    expect(seen(h, 'preciseReplace')).toEqual([false, null, '/p/clip.mp4'])
  })
})
