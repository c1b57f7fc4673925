import { afterEach, expect, it, vi } from 'vitest'
import { currentFileChoice, settleFileChoice } from '../fileChooser/fileChooserRequests'
import { ipc } from '.'

afterEach(() => vi.unstubAllGlobals())

it('rejects with the backend error text itself and resolves with the result', async () => {
  const fetchMock = vi.fn()
  fetchMock.mockResolvedValueOnce(new Response('"app_state_product_not_found"', { status: 400 }))
  fetchMock.mockResolvedValueOnce(new Response('null', { status: 200 }))
  vi.stubGlobal('fetch', fetchMock)
  await expect(ipc.getTask('task-1')).rejects.toBe('app_state_product_not_found')
  await expect(ipc.getWorkspaceDirectory()).resolves.toBeNull()
  expect(fetchMock.mock.calls.map(([url, init]) => [url, init.body])).toEqual([
    ['/ipc/get_task', '{"payload":{"taskId":"task-1"}}'],
    ['/ipc/get_workspace_directory', '{}'],
  ])
})

it('asks the desktop shell for its open dialog with the frozen options', async () => {
  const fetchMock = vi.fn(async () => new Response('["/a.png","/b.png"]', { status: 200 }))
  vi.stubGlobal('fetch', fetchMock)
  vi.stubGlobal('location', { protocol: 'app:' })
  await expect(ipc.openFileDialog({ multiple: true, title: 'Pick' })).resolves.toEqual(['/a.png', '/b.png'])
  expect(fetchMock).toHaveBeenCalledWith(
    'ipc://localhost/shell/open_dialog',
    expect.objectContaining({ body: '{"multiple":true,"directory":false,"filters":[],"title":"Pick"}' }),
  )
})

it('shows the in-page chooser in place of the dialog when served', async () => {
  const fetchMock = vi.fn()
  vi.stubGlobal('fetch', fetchMock)
  const answer = ipc.openFileDialog({ directory: true, title: 'Pick' })
  const request = currentFileChoice()
  expect(request?.options).toEqual({ multiple: false, directory: true, filters: [], title: 'Pick' })
  settleFileChoice(request!.id, '/home/u')
  await expect(answer).resolves.toBe('/home/u')
  expect(fetchMock).not.toHaveBeenCalled()
})
