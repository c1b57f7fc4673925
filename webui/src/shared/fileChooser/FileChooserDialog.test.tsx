import { act } from 'react'
import { afterEach, beforeEach, expect, it, vi } from 'vitest'
import { backend } from '../../test/fakeIpc'
import { byText, click, flush, render, typeInto, type Rendered } from '../../test/render'
import type { FolderListing, JsonObject } from '../ipc/types'
import { FileChooserHost } from './FileChooserDialog'
import { requestFileChoice } from './fileChooserRequests'

vi.mock('../ipc', async () => (await import('../../test/fakeIpc')).fakeIpcModule())

// A home with a pictures folder holding two pictures.
const folders: Record<string, FolderListing> = {
  '/home/u': {
    path: '/home/u',
    parent: '/home',
    home: '/home/u',
    entries: [{ name: 'pics', path: '/home/u/pics', folder: true }],
    truncated: false,
  },
  '/home/u/pics': {
    path: '/home/u/pics',
    parent: '/home/u',
    home: '/home/u',
    entries: [
      { name: 'a.png', path: '/home/u/pics/a.png', folder: false },
      { name: 'b.png', path: '/home/u/pics/b.png', folder: false },
    ],
    truncated: false,
  },
}

let view: Rendered
const dialog = () => document.querySelector<HTMLElement>('[role="dialog"]')
const button = (text: string) => byText(document, 'button', text)
// Clicks and lets the listing it asks for arrive.
async function press(text: string) {
  await click(button(text))
  await flush()
}

beforeEach(async () => {
  backend.reset()
  backend.handlers['shell/list_folder'] = (_payload, args) => {
    const listing = folders[((args as JsonObject).path as string | null) ?? '/home/u']
    return listing ?? new Error(`no such folder: ${(args as JsonObject).path}`)
  }
  backend.handlers.get_workspace_directory = () => '/home/u/pics'
  view = await render(<FileChooserHost />)
})
afterEach(() => view.unmount())

// Opens the chooser and waits for its first listing; `answer` settles when it closes.
async function ask(options: JsonObject) {
  let answer: Promise<unknown> = Promise.resolve()
  await act(async () => {
    answer = requestFileChoice(options)
  })
  await flush()
  return { answer }
}

it('picks several files from a folder opened from home, listing with the filter', async () => {
  const { answer } = await ask({ multiple: true, filters: [{ name: 'Images', extensions: ['png'] }] })
  expect(dialog()?.textContent).toContain('Choose files')
  await press('pics')
  await press('a.png')
  await press('b.png')
  expect(dialog()?.textContent).toContain('2 selected')
  await press('Choose')
  await expect(answer).resolves.toEqual(['/home/u/pics/a.png', '/home/u/pics/b.png'])
  expect(backend.argsOf('shell/list_folder')).toEqual([
    { path: null, extensions: ['png'], foldersOnly: false },
    { path: '/home/u/pics', extensions: ['png'], foldersOnly: false },
  ])
  expect(dialog()).toBeNull()
})

it('answers a folder dialog with the folder shown, reached through the workspace place', async () => {
  const { answer } = await ask({ directory: true })
  await press('Workspace')
  expect(backend.argsOf('shell/list_folder').at(-1)).toEqual({ path: '/home/u/pics', extensions: [], foldersOnly: true })
  await press('Choose this folder')
  await expect(answer).resolves.toBe('/home/u/pics')
})

it('takes a typed file path, refuses a relative one and cancels on Escape', async () => {
  const { answer } = await ask({})
  const input = document.querySelector('input[aria-label="Folder or file path"]')
  await typeInto(input, 'pics/a.png')
  await press('Open')
  expect(dialog()?.querySelector('[role="alert"]')?.textContent).toBe('Type a full path that starts with /')
  await typeInto(input, '/home/u/pics/b.png')
  await press('Open')
  expect(dialog()?.querySelector('[aria-pressed="true"]')?.textContent).toBe('b.png')
  await typeInto(input, '/home/u/pics/c.png')
  await press('Open')
  expect(dialog()?.querySelector('[role="alert"]')?.textContent).toBe('No folder or matching file at /home/u/pics/c.png')
  await act(async () => {
    dialog()?.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }))
  })
  await expect(answer).resolves.toBeNull()
})

it('shows a listing refusal of the backend under a translated heading', async () => {
  const { answer } = await ask({ directory: true })
  await typeInto(document.querySelector('input[aria-label="Folder or file path"]'), '/home/u/pics/a.png')
  await press('Open')
  const alert = dialog()?.querySelector('[role="alert"]')
  expect(alert?.firstChild?.textContent).toBe('This folder cannot be listed')
  expect(alert?.querySelector('.file-chooser-detail')?.textContent).toBe('no such folder: /home/u/pics/a.png')
  await press('Cancel')
  await expect(answer).resolves.toBeNull()
})

it.each([
  ['after the typed folder was opened', true],
  ['while the path is being typed', false],
])('keeps the typed folder when the first listing answers %s', async (_case, openBeforeRelease) => {
  let releaseHome: () => void = () => {}
  const homeHeld = new Promise<void>((resolve) => {
    releaseHome = resolve
  })
  backend.handlers['shell/list_folder'] = async (_payload, args) => {
    const path = ((args as JsonObject).path as string | null) ?? '/home/u'
    if (path === '/home/u') await homeHeld
    return folders[path]
  }
  const { answer } = await ask({ multiple: true })
  const input = () => document.querySelector<HTMLInputElement>('input[aria-label="Folder or file path"]')
  await typeInto(input(), '/home/u/pics')
  if (openBeforeRelease) await press('Open')
  await act(async () => releaseHome())
  await flush()
  expect(input()?.value).toBe('/home/u/pics')
  if (!openBeforeRelease) await press('Open')
  expect(dialog()?.querySelector('.file-chooser-list')?.getAttribute('aria-label')).toBe('/home/u/pics')
  await press('a.png')
  await press('Choose')
  await expect(answer).resolves.toEqual(['/home/u/pics/a.png'])
})
