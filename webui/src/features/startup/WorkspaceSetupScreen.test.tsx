import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import '../../shared/i18n/instance'
import { backend } from '../../test/fakeIpc'
import { byText, click, render, typeInto, type Rendered } from '../../test/render'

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
})
