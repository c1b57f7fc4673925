import { act } from 'react'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import type { ProductOption } from '../../../../shared/features/vocabulary'
import { backend } from '../../../../test/fakeIpc'
import { renderHookValue, type HookHandle } from '../../../../test/hookProbe'

vi.mock('../../../../shared/ipc', async () => (await import('../../../../test/fakeIpc')).fakeIpcModule())
const toast = vi.hoisted(() => ({ success: vi.fn(), error: vi.fn(), warning: vi.fn(), info: vi.fn() }))
vi.mock('sonner', () => ({ toast }))

const {
  dialogPlanArgs,
  runBatchPrompts,
  useAiPlan,
  useCategoryGroups,
  useExtraPictures,
  useProductOptions,
  useSelection,
  useVideoDialogOwner,
  planStepMs,
} = await import(
  './useFeatureFrame'
)
const { ipc } = await import('../../../../shared/ipc')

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

describe('useProductOptions', () => {
  // Each call waits until the test answers it, with the token as its value.
  function deferredOptions() {
    const answers: (() => void)[] = []
    backend.handlers.fetch_product_option = (payload) =>
      new Promise((resolve) => {
        const token = String(payload.accessToken)
        answers.push(() => resolve({ name: ` ${token} list `, options: [{ label: token, value: token, category: 'Kind' }] }))
      })
    return answers
  }

  it('drops an answer that comes after the token changed, and one after closing', async () => {
    const answers = deferredOptions()
    const props = { open: true, token: 'old' }
    const h = await renderHookValue(() => useProductOptions(props.open, props.token, 'main_image_types', 'fr', 'p1'))
    handle = h
    props.token = 'new'
    await h.rerender()
    expect(backend.payloadsOf('fetch_product_option')).toEqual([
      { accessToken: 'old', optionKey: 'main_image_types', locale: 'fr' },
      { accessToken: 'new', optionKey: 'main_image_types', locale: 'fr' },
    ])
    await act(async () => answers[1]())
    await act(async () => answers[0]())
    expect(h.current).toEqual({ title: 'new list', options: [{ label: 'new', value: 'new', category: 'Kind' }] })

    props.open = false
    await h.rerender()
    props.open = true
    props.token = 'again'
    await h.rerender()
    props.open = false
    await h.rerender()
    await act(async () => answers[2]())
    expect(h.current.options.map((option) => option.value)).toEqual(['new'])
  })

  it('is empty while signed out, without asking the cloud', async () => {
    const answers = deferredOptions()
    const props = { token: 'tok' }
    const h = await renderHookValue(() => useProductOptions(true, props.token, 'detail_image_types', 'en', 'p1'))
    handle = h
    await act(async () => answers[0]())
    expect(h.current.options).toHaveLength(1)
    props.token = ''
    await h.rerender()
    expect(h.current).toEqual({ options: [], title: '' })
    expect(backend.countOf('fetch_product_option')).toBe(1)
  })
})

describe('useAiPlan', () => {
  const candidates: ProductOption[] = ['a', 'b', 'c', 'd'].map((value) => ({ label: value.toUpperCase(), value }))

  async function planProbe(values: unknown[], token = 'tok') {
    const props = { open: true }
    const plan = vi.fn(async () => ({ values }))
    const h = await renderHookValue(() => {
      const selection = useSelection(candidates)
      const ai = useAiPlan({ open: props.open, token, candidates, selection, plan, noneKey: 'none', doneKey: 'productWorkspace.shared.aiPlan' })
      return { selection, ai }
    })
    handle = h
    return { h, props, plan }
  }

  it('selects the plan step by step and stops silently when closed midway', async () => {
    vi.useFakeTimers()
    const { h, props, plan } = await planProbe(['c', 'x', 'a', 'b'])
    await act(async () => {
      void h.current.ai.run()
      await vi.advanceTimersByTimeAsync(0)
    })
    expect(plan).toHaveBeenCalledWith(candidates.map(({ value, label }) => ({ value, label })))
    expect(h.current.selection.ordered).toEqual(['c'])
    await act(() => vi.advanceTimersByTimeAsync(planStepMs))
    expect(h.current.selection.ordered).toEqual(['c', 'a'])

    props.open = false
    await h.rerender()
    await act(() => vi.advanceTimersByTimeAsync(planStepMs * 5))
    expect(h.current.selection.ordered).toEqual(['c', 'a'])
    expect(h.current.ai.planning).toBe(false)
    expect(toast.success).not.toHaveBeenCalled()
    expect(toast.error).not.toHaveBeenCalled()
  })

  it('ends with a notice, and a tick by hand returns to candidate order', async () => {
    vi.useFakeTimers()
    const { h } = await planProbe(['c', 'x', 'a'])
    await act(async () => {
      void h.current.ai.run()
      await vi.advanceTimersByTimeAsync(planStepMs * 3)
    })
    expect(h.current.selection.ordered).toEqual(['c', 'a'])
    expect(toast.success).toHaveBeenCalledTimes(1)
    await act(async () => h.current.selection.toggle('b'))
    expect(h.current.selection.ordered).toEqual(['a', 'b', 'c'])
  })

  it('is off while signed out and asks for sign-in', async () => {
    const { h, plan } = await planProbe(['a'], '')
    expect(h.current.ai.canRun).toBe(false)
    await act(() => h.current.ai.run())
    expect(toast.error).toHaveBeenCalledWith('Please sign in before using AI plan.')
    expect(plan).not.toHaveBeenCalled()
  })

  it('reports a plan without candidate values as an error', async () => {
    const { h } = await planProbe(['x'])
    await act(() => h.current.ai.run())
    expect(toast.error).toHaveBeenCalledWith('none')
    expect(h.current.selection.ordered).toEqual([])
  })
})

describe('plan and category helpers', () => {
  it('plans without prompt language or plan count', async () => {
    backend.handlers.plan_main_image_types = () => ({ values: [] })
    const candidates = [{ value: 'a', label: 'A' }]
    await ipc.planMainImageTypes(dialogPlanArgs({ token: 'tok', platform: 'taobao', productName: 'Mug', sellingPoints: '', picture: '/p/m.png', candidates }))
    expect(backend.payloadsOf('plan_main_image_types')).toEqual([
      { accessToken: 'tok', platform: 'taobao', productName: 'Mug', sellingPoints: '', productImagePath: '/p/m.png', candidates },
    ])
  })

  it('groups by category and expands every group when the candidates change', async () => {
    const props = { options: [{ label: 'A', value: 'a', category: 'Hero' }, { label: 'B', value: 'b' }] as ProductOption[] }
    const h = await renderHookValue(() => useCategoryGroups(props.options))
    handle = h
    expect(h.current.groups?.map((group) => group.category)).toEqual(['Hero', '其他'])
    await act(async () => h.current.toggle('Hero'))
    expect([...h.current.collapsed]).toEqual(['Hero'])
    props.options = [...props.options]
    await h.rerender()
    expect([...h.current.collapsed]).toEqual([])
    props.options = [{ label: 'C', value: 'c' }]
    await h.rerender()
    expect(h.current.groups).toBeNull()
  })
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

describe('runBatchPrompts', () => {
  const items = [
    { value: 'a', label: 'Hero' },
    { value: 'b', label: 'Detail' },
    { value: 'c', label: 'Scene' },
  ]
  const texts = { allKey: 'all', oneKey: 'one', someFailedKey: 'some' }
  const t = (key: string, params?: Record<string, unknown>) => (params ? `${key} ${JSON.stringify(params)}` : key)

  it('writes every answer that came and names the failed items', async () => {
    const onAnswer = vi.fn()
    await runBatchPrompts(items, async (value) => (value === 'b' ? `prompt ${value}` : Promise.reject(new Error('no'))), onAnswer, texts, t)
    expect(onAnswer.mock.calls).toEqual([['b', 'prompt b']])
    expect(toast.warning).toHaveBeenCalledWith('some {"labels":"Hero、Scene"}')
  })

  it('counts a full success and shows the first failure when none succeeded', async () => {
    await runBatchPrompts(items, async (value) => value, vi.fn(), texts, t)
    expect(toast.success).toHaveBeenCalledWith('all {"count":3}')
    await runBatchPrompts(items.slice(0, 2), async (value) => Promise.reject(value === 'a' ? '  ' : 'late'), vi.fn(), texts, t)
    expect(toast.error).toHaveBeenCalledWith('productWorkspace.shared.promptGenFailed')
  })
})
