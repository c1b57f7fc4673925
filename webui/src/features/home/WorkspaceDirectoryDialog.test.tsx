import { act } from 'react'
import { afterEach, describe, expect, it, vi } from 'vitest'
import '../../shared/i18n/instance'
import { byText, click, flush, render, type Rendered } from '../../test/render'

const ipc = vi.hoisted(() => ({
  getWorkspaceDirectory: vi.fn<() => Promise<string | null>>(async () => '/old'),
  setWorkspaceDirectory: vi.fn<(path: string) => Promise<string>>(),
  openFileDialog: vi.fn<() => Promise<string | null>>(),
}))
const toast = vi.hoisted(() => ({ success: vi.fn(), error: vi.fn() }))
vi.mock('../../shared/ipc', () => ({ ipc, insideDesktopShell: () => true }))
vi.mock('sonner', () => ({ toast }))

const { WorkspaceDirectoryDialog } = await import('./WorkspaceDirectoryDialog')

let view: Rendered
afterEach(async () => {
  await view.unmount()
  vi.clearAllMocks()
})

const dialog = () => document.querySelector('[role="dialog"]') as HTMLElement
const confirmButton = () => byText(dialog(), 'button', 'Confirm') as HTMLButtonElement

async function openAndPick(folder: string) {
  const onOpenChange = vi.fn()
  ipc.openFileDialog.mockResolvedValue(folder)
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
    ipc.setWorkspaceDirectory.mockResolvedValue('/new')
    const onOpenChange = await openAndPick('/new')
    await click(confirmButton())
    expect(ipc.setWorkspaceDirectory).toHaveBeenCalledWith('/new')
    expect(toast.success).toHaveBeenCalledWith('Workspace folder updated.')
    expect(onOpenChange).toHaveBeenCalledWith(false)
  })

  it('stays open with the chosen folder when saving fails', async () => {
    ipc.setWorkspaceDirectory.mockRejectedValue('disk full')
    const onOpenChange = await openAndPick('/new')
    await click(confirmButton())
    expect(toast.error).toHaveBeenCalledWith('disk full')
    expect(onOpenChange).not.toHaveBeenCalled()
    expect(dialog().textContent).toContain('/new')
  })

  it.each([
    ['a cancelled pick', async () => null, null],
    ['a refused pick', async () => Promise.reject(''), 'Could not choose the folder.'],
    ['an empty answer', async () => '', 'No valid directory selected.'],
  ])('%s leaves no new folder', async (_, answer, error) => {
    ipc.openFileDialog.mockImplementation(answer as () => Promise<string | null>)
    view = await render(<WorkspaceDirectoryDialog open onOpenChange={vi.fn()} />)
    await flush()
    await click(byText(dialog(), 'button', 'Choose folder'))
    expect(dialog().textContent).toContain('Choose a folder to switch to.')
    expect(confirmButton().disabled).toBe(true)
    expect(toast.error.mock.calls).toEqual(error ? [[error]] : [])
  })

  it('shows the loading line while reading and forgets the chosen folder when closed', async () => {
    let answer: (folder: string) => void = () => undefined
    ipc.getWorkspaceDirectory.mockReturnValueOnce(new Promise((resolve) => (answer = resolve)))
    view = await render(<WorkspaceDirectoryDialog open onOpenChange={vi.fn()} />)
    expect(dialog().querySelector('[data-testid="workspace-current"]')?.textContent).toBe('Loading…')
    expect((byText(dialog(), 'button', 'Choose folder') as HTMLButtonElement).disabled).toBe(true)
    await act(async () => answer('/old'))
    ipc.openFileDialog.mockResolvedValue('/new')
    await click(byText(dialog(), 'button', 'Choose folder'))
    expect(confirmButton().disabled).toBe(false)
    await view.rerender(<WorkspaceDirectoryDialog open={false} onOpenChange={vi.fn()} />)
    await view.rerender(<WorkspaceDirectoryDialog open onOpenChange={vi.fn()} />)
    await flush()
    expect(dialog().textContent).toContain('Choose a folder to switch to.')
    expect(confirmButton().disabled).toBe(true)
    expect(ipc.getWorkspaceDirectory).toHaveBeenCalledTimes(2)
  })

  it('reports a folder that cannot be read', async () => {
    ipc.getWorkspaceDirectory.mockRejectedValueOnce('locked')
    view = await render(<WorkspaceDirectoryDialog open onOpenChange={vi.fn()} />)
    await flush()
    expect(toast.error).toHaveBeenCalledWith('Could not read the workspace folder.')
    expect(dialog().textContent).toContain('Not set yet')
  })
})
