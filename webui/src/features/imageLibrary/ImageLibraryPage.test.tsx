import { act } from 'react'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { t } from '../../shared/i18n/instance'
import type { ProductDefinition } from '../../shared/ipc/types'
import { backend } from '../../test/fakeIpc'
import { byText, click, flush, render, typeInto, type Rendered } from '../../test/render'
import type { ImageLibraryItem } from './imageLibrary'

const toast = vi.hoisted(() => ({ success: vi.fn(), error: vi.fn(), info: vi.fn(), warning: vi.fn() }))
vi.mock('sonner', () => ({ toast }))
vi.mock('../../shared/ipc', async () => (await import('../../test/fakeIpc')).fakeIpcModule())

const { ModelLibraryPage, SceneLibraryPage } = await import('./ImageLibraryPage')

const definition = {
  productType: 'cloud.model_generate',
  form: {
    fields: [
      { key: 'custom_base_name', label: 'Name', type: 'text', required: true },
      { key: 'model_name', label: 'Model name', type: 'text', required: true },
      { key: 'model_age', label: 'Age', type: 'number', required: false, default: 20 },
      { key: 'extra_prompt', label: 'Extra', type: 'textarea', required: false },
    ],
  },
} as unknown as ProductDefinition

const item = (id: string, patch: Partial<ImageLibraryItem> = {}): ImageLibraryItem => ({
  id,
  name: `Item ${id}`,
  status: 'success',
  imagePath: `/w/models/${id}.png`,
  lastTaskId: `task-${id}`,
  formInput: { model_name: 'Ana', model_age: 33, extra_prompt: 'smile' },
  updatedAt: 1,
  ...patch,
})

let view: Rendered | undefined
let items: ImageLibraryItem[] = []
const button = (text: string) => byText(document.body, 'button', text) as HTMLButtonElement
const card = (id: string) => document.querySelector(`[data-item-id="${id}"]`) as HTMLElement
const listCalls = () => backend.countOf('list_model_library_items')

async function mount(page: 'model' | 'scene', props: { definition?: ProductDefinition | null; accessToken?: string } = {}) {
  const Page = page === 'model' ? ModelLibraryPage : SceneLibraryPage
  view = await render(<Page definition={props.definition === undefined ? definition : props.definition} accessToken={props.accessToken ?? 'token'} />)
  await flush()
}
async function openMenu(id: string) {
  await act(async () => {
    card(id).dispatchEvent(new MouseEvent('contextmenu', { bubbles: true }))
  })
}

beforeEach(() => {
  backend.reset()
  vi.clearAllMocks()
  items = []
  backend.defaults.list_model_library_items = () => items
  backend.defaults.list_scene_library_items = () => items
  backend.defaults.list_products = () => ({ products: [], pointsRules: [] })
  backend.defaults.sync_cloud_tasks = () => null
})
afterEach(async () => {
  await view?.unmount()
  view = undefined
  vi.useRealTimers()
})

describe('model and scene library pages', () => {
  it('follows generating items every 2.5 s until their task ends, and stops on unmount', async () => {
    vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval'] })
    items = [item('m1', { status: 'generating', imagePath: '' })]
    let status = 'running'
    backend.handlers.get_task = ({ taskId }) => ({ id: taskId, status })
    await mount('model')
    await act(async () => vi.advanceTimersByTimeAsync(2500))
    expect(backend.commands().slice(-2)).toEqual(['sync_cloud_tasks', 'get_task'])
    expect(backend.payloadsOf('get_task')).toEqual([{ taskId: 'task-m1' }])
    expect(listCalls()).toBe(1)
    status = 'success'
    items = [item('m1')]
    await act(async () => vi.advanceTimersByTimeAsync(2500))
    expect(listCalls()).toBe(2)
    expect(card('m1').dataset.status).toBe('success')
    await act(async () => vi.advanceTimersByTimeAsync(10000))
    expect(backend.countOf('get_task')).toBe(2)

    items = [item('m2', { status: 'generating' })]
    await view?.unmount()
    await mount('model')
    await view?.unmount()
    view = undefined
    await act(async () => vi.advanceTimersByTimeAsync(10000))
    expect(backend.countOf('get_task')).toBe(2)
  })

  it('does not let a generating item be deleted', async () => {
    items = [item('m1', { status: 'generating' })]
    await mount('model')
    await openMenu('m1')
    expect(button(t('modelLibrary.delete'))).toBeUndefined()
    await click(button(t('modelLibrary.generatingCannotDelete')))
    expect(toast.info).toHaveBeenCalledWith(t('modelLibrary.generatingCannotDeleteToast'))
  })

  it.each([
    ['without the product', null, '', 'modelLibrary.definitionMissing'],
    ['without a token', definition, '  ', 'modelLibrary.loginRequiredToken'],
  ])('orders nothing %s', async (_, product, accessToken, key) => {
    await mount('model', { definition: product, accessToken })
    await click(button(t('modelLibrary.addModel')))
    if (product) await click(document.querySelector('button[type=submit]'))
    expect(toast.error).toHaveBeenLastCalledWith(t(key))
    expect(backend.commands().filter((name) => name.includes('create'))).toEqual([])
  })

  it('pre-fills a regeneration without earlier numbers and shows a rejection through its fallback', async () => {
    items = [item('m1')]
    backend.handlers.regenerate_model_library_item = () => new Error('backend sentence')
    await mount('model')
    await click(button(t('modelLibrary.regenerate')))
    expect((document.querySelector('[data-field=model_name] input') as HTMLInputElement).value).toBe('Ana')
    expect((document.querySelector('[data-field=extra_prompt] textarea') as HTMLTextAreaElement).value).toBe('smile')
    await typeInto(document.querySelector('[data-field=model_name] input'), '  Bea ')
    await click(document.querySelector('button[type=submit]'))
    expect(backend.payloadsOf('regenerate_model_library_item')).toEqual([
      { id: 'm1', formInput: { model_name: 'Bea', model_age: '20', extra_prompt: 'smile' }, accessToken: 'token' },
    ])
    expect(toast.error).toHaveBeenLastCalledWith(t('modelLibrary.submitFailed'))
  })

  it('asks for a required field before ordering', async () => {
    await mount('model')
    await click(button(t('modelLibrary.addModel')))
    await click(document.querySelector('button[type=submit]'))
    expect(toast.error).toHaveBeenLastCalledWith(t('task.form.fillRequired', { label: 'Model name' }))
    expect(backend.countOf('create_model_library_item')).toBe(0)
  })

  it('shows no regenerate button on failed or imported scenes', async () => {
    items = [item('s1', { imported: true }), item('s2', { status: 'failed' }), item('s3')]
    await mount('scene')
    const hasRegenerate = (id: string) => byText(card(id), 'button', t('sceneLibrary.regenerate')) !== undefined
    expect(['s1', 's2', 's3'].map(hasRegenerate)).toEqual([false, false, true])
    expect(card('s2').textContent).toContain(t('sceneLibrary.statusFailed'))
  })

  it('falls back to opening the parent folder when revealing fails', async () => {
    items = [item('m1')]
    backend.handlers.reveal_path_in_file_manager = () => new Error('no file manager')
    backend.handlers.open_directory = () => new Error('no folder')
    await mount('model')
    await openMenu('m1')
    await click(button(t('modelLibrary.openInDirectory')))
    expect(backend.payloadsOf('open_directory')).toEqual([{ directoryPath: '/w/models' }])
    expect(toast.error).toHaveBeenLastCalledWith(t('modelLibrary.openDirFailed'), { description: 'no folder' })
  })
})
