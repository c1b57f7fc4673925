import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import '../../shared/i18n/instance'
import { backend } from '../../test/fakeIpc'
import { byText, click, flush, render, typeInto, type Rendered } from '../../test/render'

vi.mock('../../shared/ipc', async () => (await import('../../test/fakeIpc')).fakeIpcModule())

const { WorkspaceSetupScreen } = await import('./WorkspaceSetupScreen')

let view: Rendered
beforeEach(() => {
  backend.reset()
  backend.handlers.set_workspace_directory = (_, args) => args?.path
})
afterEach(async () => {
  await view.unmount()
})

async function pick(answer: string | string[] | null) {
  backend.handlers['shell/open_dialog'] = () => answer
  const onStored = vi.fn()
  view = await render(<WorkspaceSetupScreen onStored={onStored} />)
  await click(byText(view.container, 'button', 'Choose folder'))
  return onStored
}

const alertText = () => view.container.querySelector('[role="alert"]')?.textContent ?? null

describe('WorkspaceSetupScreen', () => {
  it.each([
    ['/home/a/work', '/home/a/work'],
    [['/first', '/second'], '/first'],
  ])('stores the picked folder %j', async (answer, stored) => {
    const onStored = await pick(answer)
    expect(backend.argsOf('set_workspace_directory')).toEqual([{ path: stored }])
    expect(onStored).toHaveBeenCalledWith(stored)
  })

  it('leaves the screen as it was when the dialog is cancelled', async () => {
    const onStored = await pick(null)
    expect(onStored).not.toHaveBeenCalled()
    expect(alertText()).toBeNull()
    expect(byText(view.container, 'button', 'Choose folder')).toBeDefined()
  })

  it('refuses an empty answer', async () => {
    await pick('')
    expect(alertText()).toBe('No valid directory selected.')
    expect(backend.countOf('set_workspace_directory')).toBe(0)
  })

  it('shows the backend refusal translated', async () => {
    const onStored = await pick('/x')
    backend.handlers.set_workspace_directory = () => new Error('工作目录路径不能为空')
    await click(byText(view.container, 'button', 'Choose folder'))
    expect(onStored).toHaveBeenCalledTimes(1)
    expect(alertText()).toBe("Workspace path cannot be empty")
  })

  it('takes a typed path where the shell has no dialog', async () => {
    backend.desktop = false
    const onStored = vi.fn()
    view = await render(<WorkspaceSetupScreen onStored={onStored} />)
    await typeInto(view.container.querySelector('#workspace-path'), '/srv/work')
    await click(byText(view.container, 'button', 'Use this folder'))
    expect(backend.countOf('shell/open_dialog')).toBe(0)
    expect(onStored).toHaveBeenCalledWith('/srv/work')
  })

  it('shows an example in the home folder and where the typed folder will be', async () => {
    backend.desktop = false
    backend.handlers['shell/list_folder'] = () => ({ path: '/home/ana', parent: '/home', home: '/home/ana', entries: [], truncated: false })
    view = await render(<WorkspaceSetupScreen onStored={vi.fn()} />)
    await flush()
    const input = view.container.querySelector<HTMLInputElement>('#workspace-path')
    expect(input?.placeholder).toBe('e.g. /home/ana/ZELQUOR')
    const hint = () => view.container.querySelector('.setup-actions p')?.textContent
    await typeInto(input, ' /srv//work/./a/../b ')
    expect(hint()).toBe('The folder will be /srv/work/b')
    await typeInto(input, '~/x')
    expect(hint()).toBe('Type a full path that starts with /')
  })

  it('shows the refusal of a path that is not absolute translated', async () => {
    backend.desktop = false
    backend.handlers.set_workspace_directory = () => new Error('app_state_workspace_path_not_absolute:relative/dir')
    view = await render(<WorkspaceSetupScreen onStored={vi.fn()} />)
    await typeInto(view.container.querySelector('#workspace-path'), 'relative/dir')
    await click(byText(view.container, 'button', 'Use this folder'))
    expect(alertText()).toBe('The workspace folder must be a full path starting with /, not relative/dir.')
  })
})
