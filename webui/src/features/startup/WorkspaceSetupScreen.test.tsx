import { afterEach, describe, expect, it, vi } from 'vitest'
import '../../shared/i18n/instance'
import { byText, click, render, typeInto, type Rendered } from '../../test/render'

const shell = vi.hoisted(() => ({ desktop: true }))
const ipc = vi.hoisted(() => ({
  openFileDialog: vi.fn<() => Promise<string | string[] | null>>(),
  setWorkspaceDirectory: vi.fn<(path: string) => Promise<string>>(),
}))
vi.mock('../../shared/ipc', () => ({ ipc, insideDesktopShell: () => shell.desktop }))

const { WorkspaceSetupScreen } = await import('./WorkspaceSetupScreen')

let view: Rendered
afterEach(async () => {
  await view.unmount()
  vi.resetAllMocks()
  shell.desktop = true
})

async function pick(answer: string | string[] | null) {
  ipc.openFileDialog.mockResolvedValue(answer)
  ipc.setWorkspaceDirectory.mockImplementation(async (path) => path)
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
    expect(ipc.setWorkspaceDirectory).toHaveBeenCalledWith(stored)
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
    expect(ipc.setWorkspaceDirectory).not.toHaveBeenCalled()
  })

  it('shows the backend refusal translated', async () => {
    const onStored = await pick('/x')
    ipc.setWorkspaceDirectory.mockRejectedValue('工作目录路径不能为空')
    await click(byText(view.container, 'button', 'Choose folder'))
    expect(onStored).toHaveBeenCalledTimes(1)
    expect(alertText()).toBe("Workspace path cannot be empty")
  })

  it('takes a typed path where the shell has no dialog', async () => {
    shell.desktop = false
    ipc.setWorkspaceDirectory.mockImplementation(async (path) => path)
    const onStored = vi.fn()
    view = await render(<WorkspaceSetupScreen onStored={onStored} />)
    await typeInto(view.container.querySelector('#workspace-path'), '/srv/work')
    await click(byText(view.container, 'button', 'Use this folder'))
    expect(ipc.openFileDialog).not.toHaveBeenCalled()
    expect(onStored).toHaveBeenCalledWith('/srv/work')
  })
})
