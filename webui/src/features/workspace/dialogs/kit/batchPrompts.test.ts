import { beforeEach, describe, expect, it, vi } from 'vitest'

const toast = vi.hoisted(() => ({ success: vi.fn(), error: vi.fn(), warning: vi.fn(), info: vi.fn() }))
vi.mock('sonner', () => ({ toast }))

const { runBatchPrompts } = await import('./batchPrompts')

beforeEach(() => {
  vi.clearAllMocks()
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
