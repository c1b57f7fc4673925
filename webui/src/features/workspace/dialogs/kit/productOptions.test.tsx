import { act } from 'react'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import type { ProductOption } from '../../../../shared/features/vocabulary'
import { backend } from '../../../../test/fakeIpc'
import { renderHookValue, type HookHandle } from '../../../../test/hookProbe'

vi.mock('../../../../shared/ipc', async () => (await import('../../../../test/fakeIpc')).fakeIpcModule())
const toast = vi.hoisted(() => ({ success: vi.fn(), error: vi.fn(), warning: vi.fn(), info: vi.fn() }))
vi.mock('sonner', () => ({ toast }))

const { useCategoryGroups, useProductOptions } = await import('./productOptions')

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

describe('useCategoryGroups', () => {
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
