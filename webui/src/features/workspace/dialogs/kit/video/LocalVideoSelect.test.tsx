import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { toAssetUrl } from '../../../../../shared/ipc/transport'
import { backend } from '../../../../../test/fakeIpc'
import { byText, click, flush, render, type Rendered } from '../../../../../test/render'

vi.mock('../../../../../shared/ipc', async () => (await import('../../../../../test/fakeIpc')).fakeIpcModule())
const toast = vi.hoisted(() => ({ success: vi.fn(), error: vi.fn(), warning: vi.fn(), info: vi.fn() }))
vi.mock('sonner', () => ({ toast }))

const { LocalVideoSelect } = await import('./LocalVideoSelect')
type Props = Parameters<typeof LocalVideoSelect>[0]

let view: Rendered | null = null
beforeEach(() => {
  backend.reset()
  vi.clearAllMocks()
})
afterEach(async () => {
  await view?.unmount()
  view = null
})

function propsWith(overrides: Partial<Props> = {}): Props {
  return { value: '', onChange: vi.fn(), productId: 'p1', productDirPath: '/p', ...overrides }
}

async function show(props: Props) {
  view = await render(<LocalVideoSelect {...props} />)
}

const pickButton = () => document.querySelector('button[aria-label="Select video file"]') as HTMLButtonElement | null
const fromLocal = () => byText(document.body, '[role="menuitem"]', 'Choose from local files')

describe('LocalVideoSelect', () => {
  it('shows the picker, not a player, for a value of spaces', async () => {
    await show(propsWith({ value: '   ' }))
    expect(document.querySelector('video')).toBeNull()
    expect(pickButton()).not.toBeNull()
    expect(document.body.textContent).toContain('No video selected')
  })

  it('plays a chosen video under its name and clears it', async () => {
    const props = propsWith({ value: ' https://cdn.example/v/abc ', previewVersion: 9 })
    await show(props)
    const video = document.querySelector('video') as HTMLVideoElement
    expect(video.getAttribute('src')).toBe('https://cdn.example/v/abc')
    expect([video.controls, video.muted, video.preload]).toEqual([true, true, 'metadata'])
    expect(document.querySelector('.local-video-name')?.textContent).toBe('abc(remote)')
    expect(document.querySelector('.local-video-name')?.getAttribute('title')).toBe('https://cdn.example/v/abc')
    await click(byText(document.body, 'button', 'Clear'))
    expect(props.onChange).toHaveBeenCalledWith('')
  })

  it.each([
    [' https://cdn.example/v/clip.mp4 ', 3, 'https://cdn.example/v/clip.mp4', 'clip.mp4'],
    ['C:\\clips\\shot.mov', 9, `${toAssetUrl('C:\\clips\\shot.mov')}?v=9`, 'shot.mov'],
    ['/v/a.mp4', undefined, `${toAssetUrl('/v/a.mp4')}?v=0`, 'a.mp4'],
  ])('plays %j (version %s) from %s as %s', async (value, previewVersion, src, name) => {
    await show(propsWith({ value, previewVersion }))
    expect(document.querySelector('video')?.getAttribute('src')).toBe(src)
    expect(document.querySelector('.local-video-name')?.textContent).toBe(name)
  })

  it('warns a signed-out user about a file over the limit', async () => {
    backend.handlers['shell/open_dialog'] = () => '/d/long.mp4'
    backend.handlers.validate_task_files = () => []
    const props = propsWith()
    await show(props)
    await click(pickButton())
    await flush()
    expect(backend.argsOf('shell/open_dialog')).toEqual([
      { multiple: false, directory: false, filters: [{ name: 'Video', extensions: ['mp4', 'mov'] }] },
    ])
    expect(backend.payloadsOf('validate_task_files')).toEqual([
      { paths: ['/d/long.mp4'], fileExt: ['mp4', 'mov'], maxFileSize: 50 * 1024 * 1024 },
    ])
    expect(toast.warning).toHaveBeenCalledWith('Choose mp4、mov format, max 50MB.')
    expect(props.onChange).not.toHaveBeenCalled()
  })

  it.each([
    ['an accepted file', '/d/clip.mov', [{ path: '/d/clip.mov', sizeBytes: 5 }], ['/d/clip.mov']],
    ['a cancelled dialog', null, [], []],
    ['a list from the dialog', ['/d/a.mp4'], [{ path: '/d/a.mp4', sizeBytes: 5 }], []],
  ])('hands over what a signed-out pick gives: %s', async (_, answer, accepted, changes) => {
    backend.handlers['shell/open_dialog'] = () => answer
    backend.handlers.validate_task_files = () => accepted
    const props = propsWith({ accessToken: '  ' })
    await show(props)
    await click(pickButton())
    await flush()
    expect(vi.mocked(props.onChange).mock.calls.map(([value]) => value)).toEqual(changes)
    expect(toast.warning).not.toHaveBeenCalled()
  })

  it('shows a failed pick as its message', async () => {
    backend.handlers['shell/open_dialog'] = () => new Error('dialog broke')
    await show(propsWith())
    await click(pickButton())
    await flush()
    expect(toast.error).toHaveBeenCalledWith('dialog broke')
  })

  it('takes the first path the media picker gives a signed-in user', async () => {
    backend.handlers['shell/open_dialog'] = () => '/d/clip.mp4'
    backend.handlers.validate_task_files = () => [{ path: '/d/clip.mp4', sizeBytes: 5 }]
    const props = propsWith({ accessToken: 'tok' })
    await show(props)
    await click(pickButton())
    await click(fromLocal())
    await flush()
    expect(backend.payloadsOf('validate_task_files')).toEqual([
      { paths: ['/d/clip.mp4'], fileExt: ['mp4', 'mov'], maxFileSize: 50 * 1024 * 1024 },
    ])
    expect(props.onChange).toHaveBeenCalledWith('/d/clip.mp4')
  })

  it.each([
    ['clear', { value: '/d/clip.mp4' }, () => byText(document.body, 'button', 'Clear')],
    ['media picker', { accessToken: 'tok' }, pickButton],
    ['file dialog', {}, pickButton],
  ] as [string, Partial<Props>, () => Element | null | undefined][])('blocks the %s while disabled', async (_, change, control) => {
    backend.handlers['shell/open_dialog'] = () => '/d/clip.mp4'
    backend.handlers.validate_task_files = () => [{ path: '/d/clip.mp4', sizeBytes: 5 }]
    const props = propsWith({ ...change, disabled: true })
    await show(props)
    const element = control() as HTMLButtonElement
    expect(element.disabled).toBe(true)
    await click(element)
    await flush()
    expect(fromLocal()).toBeUndefined()
    expect(backend.calls).toEqual([])
    expect(props.onChange).not.toHaveBeenCalled()
  })
})
