import { act } from 'react'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { backend } from '../../../../test/fakeIpc'
import { renderHookValue, type HookHandle } from '../../../../test/hookProbe'

vi.mock('../../../../shared/ipc', async () => (await import('../../../../test/fakeIpc')).fakeIpcModule())
const toast = vi.hoisted(() => ({ success: vi.fn(), error: vi.fn(), warning: vi.fn(), info: vi.fn() }))
vi.mock('sonner', () => ({ toast }))

const { useExtraPictures } = await import('./extraPictures')

let handle: HookHandle<unknown> | null = null
beforeEach(() => {
  backend.reset()
  vi.clearAllMocks()
})
afterEach(async () => {
  await handle?.view.unmount()
  handle = null
  vi.useRealTimers()
})

describe('useExtraPictures', () => {
  it('keeps the first 3 of 4 picked pictures and warns', async () => {
    const h = await renderHookValue(() => useExtraPictures())
    handle = h
    await act(async () => h.current.add(['/1.png', '/2.png']))
    expect(toast.warning).not.toHaveBeenCalled()
    await act(async () => h.current.add(['/2.png', '/3.png', '/4.png', '/5.png']))
    expect(h.current.paths).toEqual(['/1.png', '/2.png', '/3.png'])
    expect(toast.warning).toHaveBeenCalledWith('Up to 3 extra product images.')
  })

  it('words the warning as its dialog asks', async () => {
    const warning = { key: 'productWorkspace.shared.extraImagesMax', params: { max: 3 } }
    const h = await renderHookValue(() => useExtraPictures(warning))
    handle = h
    await act(async () => h.current.add(['/1.png', '/2.png', '/3.png', '/4.png']))
    expect(h.current.paths).toEqual(['/1.png', '/2.png', '/3.png'])
    expect(toast.warning).toHaveBeenCalledWith('Up to 3 extra detail images.')
  })
})
