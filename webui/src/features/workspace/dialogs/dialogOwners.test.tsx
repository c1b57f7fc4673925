import { act } from 'react'
import { afterEach, describe, expect, it, vi } from 'vitest'
import { renderHookValue, type HookHandle } from '../../../test/hookProbe'
import { useVideoDialogOwner } from './dialogOwners'

let handle: HookHandle<unknown> | null = null
afterEach(async () => {
  await handle?.view.unmount()
  handle = null
})

describe('useVideoDialogOwner', () => {
  it('opens for a picture without a video, or for a video without a picture', async () => {
    const onOpening = vi.fn()
    const h = await renderHookValue(() => useVideoDialogOwner(onOpening))
    handle = h
    await act(async () => h.current.openFor('/p/a.png'))
    expect([h.current.props.open, h.current.props.baseImagePathOverride, h.current.videoPath]).toEqual([true, '/p/a.png', null])
    await act(async () => h.current.openForVideo('/p/clip.mp4'))
    expect([h.current.props.open, h.current.props.baseImagePathOverride, h.current.videoPath]).toEqual([true, null, '/p/clip.mp4'])
    await act(async () => h.current.props.onOpenChange(false))
    expect(h.current.props.open).toBe(false)
    await act(async () => h.current.openFor(null))
    expect([h.current.props.baseImagePathOverride, h.current.videoPath]).toEqual([null, null])
    expect(onOpening).toHaveBeenCalledTimes(3)
  })
})
