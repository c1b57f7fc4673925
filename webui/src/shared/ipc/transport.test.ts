import { afterEach, describe, expect, it, vi } from 'vitest'
import { CommandError, detectChannel, invokeCommand, ipcUrl, toAssetUrl } from './transport'

describe('transport', () => {
  afterEach(() => vi.unstubAllGlobals())

  it('picks the channel from the page protocol', () => {
    expect(detectChannel('app:')).toBe('desktop')
    expect(detectChannel('http:')).toBe('served')
  })

  it.each([
    ['get_task', 'desktop', 'ipc://localhost/get_task'],
    ['get_task', 'served', '/ipc/get_task'],
    ['shell/app_version', 'served', '/ipc/shell/app_version'],
  ] as const)('builds the IPC address of %s for %s', (command, channel, expected) => {
    expect(ipcUrl(command, channel)).toBe(expected)
  })

  it('encodes the whole path into asset URLs', () => {
    expect(toAssetUrl('/home/u/商品库/a b.png', 'desktop')).toBe(
      'asset://localhost/%2Fhome%2Fu%2F%E5%95%86%E5%93%81%E5%BA%93%2Fa%20b.png',
    )
    expect(toAssetUrl('/tmp/x#1.mp4', 'served')).toBe('/asset/%2Ftmp%2Fx%231.mp4')
  })

  it.each(['', 'https://cdn.example/a.png', 'HTTP://cdn.example/b.mp4'])('leaves %j as it is', (address) => {
    expect(toAssetUrl(address, 'desktop')).toBe(address)
  })

  it('resolves results and rejects error texts', async () => {
    const fetchMock = vi.fn()
    fetchMock.mockResolvedValueOnce(new Response('"zh-CN"', { status: 200 }))
    fetchMock.mockResolvedValueOnce(new Response('"Command Get_Task not found"', { status: 400 }))
    vi.stubGlobal('fetch', fetchMock)
    await expect(invokeCommand('get_app_locale')).resolves.toBe('zh-CN')
    await expect(invokeCommand('Get_Task')).rejects.toEqual(new CommandError('Command Get_Task not found'))
    expect(fetchMock.mock.calls[0][1]).toMatchObject({ method: 'POST', body: '{}' })
  })
})
