import { afterEach, describe, expect, it, vi } from 'vitest'
import { subscribeWindowDrops, type WindowDropEvent } from './windowDrops'

// What the desktop window dispatches on the page.
const send = (name: string, detail: unknown) => window.dispatchEvent(new CustomEvent(name, { detail }))

describe('subscribeWindowDrops', () => {
  afterEach(() => {
    vi.unstubAllGlobals()
  })

  it('turns the window events into enter, leave and drop in physical pixels', () => {
    vi.stubGlobal('devicePixelRatio', 2)
    const seen: WindowDropEvent[] = []
    const stop = subscribeWindowDrops((event) => seen.push(event))
    send('velmora:drag-enter', { position: { x: 10, y: 20.5 } })
    send('velmora:drag-leave', {})
    send('velmora:drag-enter', { position: { x: 3, y: 4 } })
    send('velmora:drag-drop', { position: { x: 30, y: 40 }, paths: ['/home/a b.png', 'C:/x/y.mp4'] })
    stop()
    expect(seen).toEqual([
      { type: 'enter', position: { x: 20, y: 41 }, paths: [] },
      { type: 'leave', position: { x: 0, y: 0 }, paths: [] },
      { type: 'enter', position: { x: 6, y: 8 }, paths: [] },
      { type: 'drop', position: { x: 60, y: 80 }, paths: ['/home/a b.png', 'C:/x/y.mp4'] },
    ])
  })

  it.each([
    ['no detail', undefined, []],
    ['a detail that is not an object', 'oops', []],
    ['a position and paths of the wrong kind', { position: { x: 'a', y: null }, paths: ['/ok.png', 7, null] }, ['/ok.png']],
  ])('reads a drop with %s safely', (_, detail, paths) => {
    const handler = vi.fn()
    const stop = subscribeWindowDrops(handler)
    send('velmora:drag-drop', detail)
    stop()
    expect(handler).toHaveBeenCalledWith({ type: 'drop', position: { x: 0, y: 0 }, paths })
  })

  it('stops delivering after unsubscribing and ignores other page events', () => {
    const handler = vi.fn()
    const stop = subscribeWindowDrops(handler)
    send('velmora:log', { level: 'info', message: 'x' })
    expect(handler).not.toHaveBeenCalled()
    stop()
    send('velmora:drag-enter', { position: { x: 1, y: 1 } })
    send('velmora:drag-drop', { position: { x: 1, y: 1 }, paths: ['/a.png'] })
    expect(handler).not.toHaveBeenCalled()
  })
})
