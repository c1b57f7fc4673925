import { act } from 'react'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import type { AppReleaseInfo } from '../../shared/ipc/types'
import '../../shared/i18n/instance'
import { backend } from '../../test/fakeIpc'
import { byText, click, render, type Rendered } from '../../test/render'

vi.mock('../../shared/ipc', async () => (await import('../../test/fakeIpc')).fakeIpcModule())

const { AppUpdateDialog } = await import('./AppUpdateDialog')

const release: AppReleaseInfo = {
  version: '2.0.0',
  publishedAt: 0,
  releaseNotesHtml: '<p>Faster</p><script>window.ran = true</script>',
  forceUpdate: false,
  downloadUrl: 'https://example.test/download',
}

let view: Rendered
beforeEach(() => {
  backend.reset()
  backend.handlers.open_external_url = () => null
})
afterEach(async () => {
  await view.unmount()
  vi.clearAllMocks()
})

async function show(overrides: Partial<AppReleaseInfo>) {
  const onOpenChange = vi.fn()
  view = await render(<AppUpdateDialog open release={{ ...release, ...overrides }} onOpenChange={onOpenChange} />)
  return onOpenChange
}

const dialog = () => document.querySelector('[role="dialog"]') as HTMLElement
const pressEscape = () =>
  act(async () => {
    dialog().dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }))
  })

describe('AppUpdateDialog', () => {
  it('shows sanitised notes and closes on Escape when optional', async () => {
    const onOpenChange = await show({})
    expect(dialog().querySelector('.release-notes')?.innerHTML).toBe('<p>Faster</p>')
    expect((window as { ran?: boolean }).ran).toBeUndefined()
    await pressEscape()
    expect(onOpenChange).toHaveBeenCalledWith(false)
  })

  it('offers no way out of a forced release', async () => {
    const onOpenChange = await show({ forceUpdate: true })
    expect(dialog().textContent).toContain('Update required')
    expect(byText(dialog(), 'button', 'Not now')).toBeUndefined()
    await pressEscape()
    await click(byText(dialog(), 'button', 'Download now'))
    expect(onOpenChange).not.toHaveBeenCalled()
    expect(backend.payloadsOf('open_external_url')).toEqual([{ url: 'https://example.test/download' }])
  })

  it('opens a link of the notes in the system browser instead of the app window', async () => {
    await show({ releaseNotesHtml: '<p>See <a href="https://example.test/notes">the notes</a></p>' })
    const link = dialog().querySelector('.release-notes a') as HTMLAnchorElement
    let followed = true
    await act(async () => {
      followed = link.dispatchEvent(new MouseEvent('click', { bubbles: true, cancelable: true }))
    })
    expect(followed).toBe(false)
    expect(backend.payloadsOf('open_external_url')).toEqual([{ url: 'https://example.test/notes' }])
  })

  it('shows the no-notes paragraph for empty notes', async () => {
    await show({ releaseNotesHtml: '' })
    expect(dialog().querySelector('.release-notes')?.innerHTML).toBe('<p>No release notes</p>')
  })
})
