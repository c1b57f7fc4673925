import { act } from 'react'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import '../../shared/i18n/instance'
import { backend, type FakeHandler } from '../../test/fakeIpc'
import { byText, click, flush, render, type Rendered } from '../../test/render'

const toast = vi.hoisted(() => ({ success: vi.fn(), error: vi.fn() }))
vi.mock('../../shared/ipc', async () => (await import('../../test/fakeIpc')).fakeIpcModule())
vi.mock('sonner', () => ({ toast }))

const { WorkspaceDirectoryDialog } = await import('./WorkspaceDirectoryDialog')

let view: Rendered
beforeEach(() => {
  backend.reset()
  backend.handlers.get_workspace_directory = () => '/old'
})
afterEach(async () => {
  await view.unmount()
  vi.clearAllMocks()
})

const dialog = () => document.querySelector('[role="dialog"]') as HTMLElement
const confirmButton = () => byText(dialog(), 'button', 'Confirm') as HTMLButtonElement

async function openAndPick(folder: string) {
  const onOpenChange = vi.fn()
  backend.handlers['shell/open_dialog'] = () => folder
  view = await render(<WorkspaceDirectoryDialog open onOpenChange={onOpenChange} />)
  await flush()
  await click(byText(dialog(), 'button', 'Choose folder'))
  return onOpenChange
}

describe('WorkspaceDirectoryDialog', () => {
  it('keeps confirm disabled for the current folder', async () => {
    await openAndPick('/old')
    expect(dialog().querySelector('[data-testid="workspace-current"]')?.textContent).toBe('/old')
    expect(confirmButton().disabled).toBe(true)
  })

  it('stores a new folder, says so and closes', async () => {
    backend.handlers.set_workspace_directory = () => '/new'
    const onOpenChange = await openAndPick('/new')
    await click(confirmButton())
    expect(backend.argsOf('set_workspace_directory')).toEqual([{ path: '/new' }])
    expect(toast.success).toHaveBeenCalledWith('Workspace folder updated.')
    expect(onOpenChange).toHaveBeenCalledWith(false)
  })

  it('stays open with the chosen folder when saving fails', async () => {
    backend.handlers.set_workspace_directory = () => new Error('disk full')
    const onOpenChange = await openAndPick('/new')
    await click(confirmButton())
    expect(toast.error).toHaveBeenCalledWith('disk full')
    expect(onOpenChange).not.toHaveBeenCalled()
    expect(dialog().textContent).toContain('/new')
  })

  it.each<[string, FakeHandler, string | null]>([
    ['a cancelled pick', () => null, null],
    ['a refused pick', () => Promise.reject(''), 'Could not choose the folder.'],
    ['an empty answer', () => '', 'No valid directory selected.'],
  ])('%s leaves no new folder', async (_, answer, error) => {
    backend.handlers['shell/open_dialog'] = answer
    view = await render(<WorkspaceDirectoryDialog open onOpenChange={vi.fn()} />)
    await flush()
    await click(byText(dialog(), 'button', 'Choose folder'))
    expect(dialog().textContent).toContain('Choose a folder to switch to.')
    expect(confirmButton().disabled).toBe(true)
    expect(toast.error.mock.calls).toEqual(error ? [[error]] : [])
  })

  it('shows the loading line while reading and forgets the chosen folder when closed', async () => {
    let answer: (folder: string) => void = () => undefined
    backend.handlers.get_workspace_directory = () => new Promise((resolve) => (answer = resolve))
    view = await render(<WorkspaceDirectoryDialog open onOpenChange={vi.fn()} />)
    expect(dialog().querySelector('[data-testid="workspace-current"]')?.textContent).toBe('Loading…')
    expect((byText(dialog(), 'button', 'Choose folder') as HTMLButtonElement).disabled).toBe(true)
    await act(async () => answer('/old'))
    backend.handlers.get_workspace_directory = () => '/old'
    backend.handlers['shell/open_dialog'] = () => '/new'
    await click(byText(dialog(), 'button', 'Choose folder'))
    expect(confirmButton().disabled).toBe(false)
    await view.rerender(<WorkspaceDirectoryDialog open={false} onOpenChange={vi.fn()} />)
    await view.rerender(<WorkspaceDirectoryDialog open onOpenChange={vi.fn()} />)
    await flush()
    expect(dialog().textContent).toContain('Choose a folder to switch to.')
    expect(confirmButton().disabled).toBe(true)
    expect(backend.countOf('get_workspace_directory')).toBe(2)
  })

  it('reports a folder that cannot be read', async () => {
    backend.handlers.get_workspace_directory = () => new Error('locked')
    view = await render(<WorkspaceDirectoryDialog open onOpenChange={vi.fn()} />)
    await flush()
    expect(toast.error).toHaveBeenCalledWith('Could not read the workspace folder.')
    expect(dialog().textContent).toContain('Not set yet')
  })
})
