import { act } from 'react'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { t } from '../../shared/i18n/instance'
import { backend } from '../../test/fakeIpc'
import { byText, click, flush, render, typeInto, type Rendered } from '../../test/render'
import type { AssetLibraryItem } from './assetModel'

const toast = vi.hoisted(() => ({ success: vi.fn(), error: vi.fn(), info: vi.fn(), warning: vi.fn() }))
vi.mock('sonner', () => ({ toast }))
vi.mock('../../shared/ipc', async () => (await import('../../test/fakeIpc')).fakeIpcModule())

const { AssetLibraryPage } = await import('./AssetLibraryPage')

const asset = (id: string, patch: Partial<AssetLibraryItem> = {}): AssetLibraryItem => ({
  id,
  name: `Asset ${id}`,
  mediaType: 'image',
  filePath: `/w/assets/${id}.png`,
  promptStatus: 'success',
  reusePrompt: 'prompt',
  updatedAt: 1,
  ...patch,
})

let view: Rendered | undefined
let items: AssetLibraryItem[] = []

async function mount(accessToken = 'token') {
  view = await render(
    <AssetLibraryPage
      accessToken={accessToken}
      session={{ accessToken, pointsBalance: 0 } as never}
      sameStyleDefinition={null}
      videoSameStyleDefinition={null}
      pointsRules={[]}
    />,
  )
  await flush()
}

const cards = () => [...document.querySelectorAll('[data-asset-id]')].map((card) => card.getAttribute('data-asset-id'))
const card = (id: string) => document.querySelector(`[data-asset-id="${id}"]`) as HTMLElement
const button = (text: string) => byText(document.body, 'button', text) as HTMLButtonElement
const listCalls = () => backend.countOf('list_asset_library_items')

beforeEach(() => {
  backend.reset()
  localStorage.clear()
  vi.clearAllMocks()
  items = []
  backend.defaults.list_asset_library_items = () => items
  backend.defaults.list_asset_library_tags = () => []
  backend.defaults.list_asset_library_tag_assignments = () => []
  backend.defaults.extract_asset_library_video_poster = ({ videoPath }) => `${videoPath}.jpg`
})
async function unmountView() {
  await view?.unmount()
  view = undefined
}

afterEach(async () => {
  await unmountView()
  vi.useRealTimers()
})

describe('AssetLibraryPage', () => {
  it('reloads every 4 s only while a prompt is outstanding, and stops on unmount', async () => {
    vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval'] })
    items = [asset('a1', { promptStatus: 'generating', reusePrompt: '' })]
    await mount()
    expect(listCalls()).toBe(1)
    expect(button(t('assetLibrary.sameStyle')).disabled).toBe(true)
    await act(async () => vi.advanceTimersByTimeAsync(4000))
    expect(listCalls()).toBe(2)
    items = [asset('a1')]
    await act(async () => vi.advanceTimersByTimeAsync(4000))
    expect(listCalls()).toBe(3)
    expect(button(t('assetLibrary.sameStyle')).disabled).toBe(false)
    await act(async () => vi.advanceTimersByTimeAsync(12000))
    expect(listCalls()).toBe(3)

    items = [asset('a1', { promptStatus: 'pending' })]
    await unmountView()
    await mount()
    expect(listCalls()).toBe(4)
    await unmountView()
    await act(async () => vi.advanceTimersByTimeAsync(12000))
    expect(listCalls()).toBe(4)
  })

  it('opens with 30 per page when 75 is stored', async () => {
    localStorage.setItem('velmora.assetLibrary.pageSize', '75')
    items = Array.from({ length: 40 }, (_, i) => asset(`a${i}`))
    await mount()
    expect(cards()).toHaveLength(30)
    expect((document.querySelector('.library-page-size select') as HTMLSelectElement).value).toBe('30')
  })

  it('filters videos by type or extension', async () => {
    items = [asset('img'), asset('mov', { filePath: '/w/clip.mov' }), asset('vid', { mediaType: 'video', filePath: '/w/v.mp4' })]
    await mount()
    const select = document.querySelector('select[aria-label]') as HTMLSelectElement
    await act(async () => {
      select.value = 'video'
      select.dispatchEvent(new Event('change', { bubbles: true }))
    })
    expect(cards()).toEqual(['mov', 'vid'])
  })

  it('shows a failed prompt through the message localizer and keeps its raw text as the hint', async () => {
    items = [
      asset('a1', { promptStatus: 'failed', reusePrompt: '', promptError: '未登录，无法生成复用提示词。' }),
      asset('a2', { promptStatus: 'failed', reusePrompt: '', promptError: 'app_state_asset_file_missing' }),
    ]
    await mount()
    const line = (id: string) => card(id).querySelector('.library-card-line')?.textContent
    expect(line('a1')).toBe(`${t('assetLibrary.promptStatusFailed')}：未登录，无法生成复用提示词。`)
    expect(line('a2')).toBe(`${t('assetLibrary.promptStatusFailed')}：${t('system.appStateErrors.assetFileMissing')}`)
    const sameStyle = card('a2').querySelector('button') as HTMLButtonElement
    expect(sameStyle.disabled).toBe(true)
    expect(sameStyle.title).toBe('app_state_asset_file_missing')
  })

  it.each([
    ['/in/report.final.png', 'report.final'],
    ['C:\\in\\.hidden', '.hidden'],
    ['/in/   .png', 'assetLibrary.unnamedAsset'],
  ])('proposes a name for %j and imports with an empty token when signed out', async (path, name) => {
    backend.handlers['shell/open_dialog'] = () => path
    backend.handlers.create_asset_library_item = () => new Error('backend sentence')
    await mount('')
    await click(button(t('assetLibrary.addAsset')))
    await flush()
    const input = document.querySelector('.dialog input') as HTMLInputElement
    expect(input.value).toBe(name.startsWith('assetLibrary.') ? t(name) : name)
    await click(button(t('common.confirm')))
    expect(backend.payloadsOf('create_asset_library_item')).toEqual([
      expect.objectContaining({ accessToken: '', name: input.value, sourcePath: path, promptLanguage: 'English' }),
    ])
    expect(toast.error).toHaveBeenLastCalledWith(t('assetLibrary.addAssetFailed'))
    expect(document.querySelector('.dialog')).not.toBeNull()
  })

  it('offers deleting the file only when the asset has a path', async () => {
    items = [asset('a1', { filePath: '  ' })]
    await mount()
    await act(async () => {
      card('a1').dispatchEvent(new MouseEvent('contextmenu', { bubbles: true }))
    })
    await click(button(t('assetLibrary.openContainingDir')))
    expect(toast.error).toHaveBeenLastCalledWith(t('assetLibrary.assetDirNotFound'))
    await act(async () => {
      card('a1').dispatchEvent(new MouseEvent('contextmenu', { bubbles: true }))
    })
    await click(button(t('assetLibrary.delete')))
    expect(button(t('assetLibrary.deleteWithFile')).disabled).toBe(true)
    backend.handlers.delete_asset_library_item = () => new Error('backend sentence')
    await click(button(t('assetLibrary.deleteRecordOnly')))
    expect(backend.payloadsOf('delete_asset_library_item')).toEqual([{ id: 'a1', removeFile: false }])
    expect(toast.error).toHaveBeenLastCalledWith(t('assetLibrary.deleteFailed'))
  })

  it('asks for the poster of a video card and shows it', async () => {
    items = [asset('v1', { mediaType: 'video', filePath: '/w/v1.mp4', updatedAt: 7 })]
    await mount()
    await flush()
    expect(backend.payloadsOf('extract_asset_library_video_poster')).toEqual([{ videoPath: '/w/v1.mp4' }])
    expect(card('v1').querySelector('img')?.getAttribute('src')).toContain('v1.mp4.jpg')
    await typeInto(document.querySelector('.library-search input'), 'nothing')
    expect(document.querySelector('.library-status')?.textContent).toBe(t('assetLibrary.emptyFiltered'))
  })
})
