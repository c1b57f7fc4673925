import { describe, expect, it } from 'vitest'
import { createSaveChain } from './saveChain'

// A store whose answers the test releases by hand, in any order.
function manualStore() {
  const calls: { text: string; answer: (ok: boolean) => void }[] = []
  const stored: string[] = []
  const save = (text: string) =>
    new Promise<void>((resolve, reject) => {
      calls.push({
        text,
        answer: (ok) => {
          if (!ok) return reject(new Error('disk full'))
          stored.push(text)
          resolve()
        },
      })
    })
  return { calls, stored, save }
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 0))

describe('createSaveChain', () => {
  it('saves one at a time, keeping only the newest text that waits', async () => {
    const store = manualStore()
    const chain = createSaveChain(store.save)
    chain.push('v1')
    chain.push('v2')
    chain.push('v3')
    expect(store.calls.map((call) => call.text)).toEqual(['v1'])

    store.calls[0].answer(true)
    await settle()
    expect(store.calls.map((call) => call.text)).toEqual(['v1', 'v3'])
    chain.push('v4')
    chain.push('v5')
    store.calls[1].answer(true)
    await settle()
    store.calls[2].answer(true)
    await chain.idle()

    expect(store.calls.map((call) => call.text)).toEqual(['v1', 'v3', 'v5'])
    expect(store.stored).toEqual(['v1', 'v3', 'v5'])
  })

  it('never stores an older text after a newer one, even when the first save answers last', async () => {
    // Without the chain the second save would start at once and land first.
    const store = manualStore()
    const chain = createSaveChain(store.save)
    chain.push('old')
    chain.push('new')
    await settle()
    expect(store.calls).toHaveLength(1)
    store.calls[0].answer(true)
    await settle()
    store.calls[1].answer(true)
    await chain.idle()
    expect(store.stored).toEqual(['old', 'new'])
  })

  it('goes on after a failed save and is idle only when nothing runs or waits', async () => {
    const store = manualStore()
    const chain = createSaveChain(store.save)
    await chain.idle()
    let idle = false
    chain.push('a')
    chain.push('b')
    void chain.idle().then(() => {
      idle = true
    })
    store.calls[0].answer(false)
    await settle()
    expect(idle).toBe(false)
    expect(store.calls.map((call) => call.text)).toEqual(['a', 'b'])
    store.calls[1].answer(true)
    await settle()
    expect(idle).toBe(true)
    expect(store.stored).toEqual(['b'])
  })

  it('saves an empty text too and survives a save that throws at once', async () => {
    const texts: string[] = []
    const chain = createSaveChain((text) => {
      texts.push(text)
      if (text === 'boom') throw new Error('sync failure')
      return Promise.resolve()
    })
    chain.push('boom')
    await chain.idle()
    chain.push('')
    await chain.idle()
    expect(texts).toEqual(['boom', ''])
  })
})
