import { act } from 'react'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { i18n } from '../../shared/i18n/instance'
import type { ProductDefinition } from '../../shared/ipc/types'
import { backend } from '../../test/fakeIpc'
import { quietHome } from '../../test/homeBackend'
import { render, type Rendered } from '../../test/render'
import type { TaskDialogOptions } from './useTaskDialog'

vi.mock('../../shared/ipc', async () => (await import('../../test/fakeIpc')).fakeIpcModule())
const toast = vi.hoisted(() => ({ error: vi.fn() }))
vi.mock('sonner', () => ({ toast }))

const { useTaskDialog } = await import('./useTaskDialog')

const field = (key: string, extra: Record<string, unknown> = {}) => ({ key, label: key, type: 'text', required: false, ...extra })
const product = (productType: string, extra: Record<string, unknown> = {}) =>
  ({ productType, name: productType, form: { fields: [field('prompt')] }, ...extra }) as ProductDefinition
const sized = product('a1', {
  form: { fields: [field('size', { type: 'select', default: 's', options: [{ label: 'S', value: 's' }, { label: 'L', value: 'l' }] })] },
})
const local = product('local')
const cloud = product('cloud.x', { executionMode: 'cloud' })

let dialog: ReturnType<typeof useTaskDialog>
let view: Rendered | undefined
let order: string[]
const onTaskCreated = vi.fn()

function options(selectable: ProductDefinition[]): TaskDialogOptions {
  return {
    products: [sized, local, cloud],
    selectableProducts: selectable,
    productPackages: [],
    pointsRules: [{ productType: 'cloud.x', pointsCost: 7 }],
    runtimeStatus: { state: 'ready' },
    accessToken: 'tok',
    pointsBalance: 50,
    refreshDashboard: async () => void order.push('dashboard'),
    refreshSession: async () => void order.push('session'),
    onTaskCreated,
  }
}

function Harness({ selectable }: { selectable: ProductDefinition[] }) {
  dialog = useTaskDialog(options(selectable))
  return null
}

const settle = () => act(async () => void (await vi.advanceTimersByTimeAsync(0)))
async function show(selectable: ProductDefinition[] = [sized, local, cloud]) {
  if (view) await view.rerender(<Harness selectable={selectable} />)
  else view = await render(<Harness selectable={selectable} />)
  await settle()
}

beforeEach(() => {
  vi.useFakeTimers()
  order = []
  backend.reset()
  backend.defaults = quietHome
  backend.handlers.create_task = ({ productType }) => ({ id: 'task-1', productType, status: 'queued' })
})
afterEach(async () => {
  await view?.unmount()
  view = undefined
  vi.useRealTimers()
  vi.clearAllMocks()
})

describe('useTaskDialog', () => {
  it('keeps the selection to the selectable products and the form to the selected product', async () => {
    await show()
    expect(dialog.selectedProduct?.productType).toBe('a1')
    expect(dialog.formValues).toEqual({ size: 's' })
    act(() => dialog.changeField('size', 'l'))
    expect(dialog.formValues).toEqual({ size: 'l' })
    await show([cloud])
    expect(dialog.selectedProduct).toBe(cloud)
    expect(dialog.formValues).toEqual({ prompt: '' })
    expect(backend.sent()).toEqual([])
  })

  it('opens on a product: clears the error, loads its preparation and prices a cloud product', async () => {
    await show()
    expect(dialog.pointsSummary).toBeNull()
    act(() => dialog.open('cloud.x'))
    await settle()
    expect(dialog.isOpen).toBe(true)
    expect(dialog.props.selectedProductDefinition).toBe(cloud)
    expect(dialog.props.error).toBeNull()
    expect(backend.payloadsOf('get_product_preparation_status')).toEqual([{ productType: 'cloud.x', lightweight: false }])
    expect(dialog.props.taskPreparationReady).toBe(true)
    expect(dialog.pointsSummary).toEqual({ perTask: 7, taskCount: 1, total: 7, balance: 50 })
    act(() => dialog.close())
    expect(dialog.isOpen).toBe(false)
  })

  it.each([
    ['file', { multiple: false, directory: false, filters: [{ name: 'Images', extensions: ['png', 'jpg', 'jpeg', 'webp', 'bmp'] }] }],
    ['directory', { multiple: false, directory: true, filters: [] }],
  ])('picks one %s for a field with the right dialog', async (kind, dialogOptions) => {
    await show([local])
    const pick = (key: string) => (kind === 'file' ? dialog.pickFile(key) : dialog.pickDirectory(key))
    const answers: (() => unknown)[] = [
      () => '/in/x.png',
      () => null,
      () => ['/a', '/b'],
      () => Promise.reject('denied'),
      () => Promise.reject(undefined),
    ]
    backend.handlers['shell/open_dialog'] = () => answers.shift()?.()
    await act(() => pick('prompt'))
    expect(backend.argsOf('shell/open_dialog')).toEqual([dialogOptions])
    expect(dialog.formValues.prompt).toBe('/in/x.png')
    await act(() => pick('prompt'))
    await act(() => pick('prompt'))
    expect(dialog.formValues.prompt).toBe('/in/x.png')
    await act(() => pick('prompt'))
    const heading = i18n.t(kind === 'file' ? 'task.dialog.pickFileFailedGeneric' : 'task.dialog.pickDirectoryFailedGeneric')
    expect(dialog.props.error).toEqual({ message: heading, detail: 'denied' })
    await act(() => pick('prompt'))
    expect(dialog.props.error).toEqual({ message: heading })
  })

  it('cancels the preparation of the selected product and reports a failure', async () => {
    await show([local])
    let finish: (value: unknown) => void = () => undefined
    backend.handlers.cancel_prepare_product = () => new Promise((resolve) => (finish = resolve))
    let done: Promise<void> = Promise.resolve()
    act(() => void (done = dialog.cancelPreparation()))
    expect(dialog.isCancellingPreparation).toBe(true)
    await act(async () => {
      finish({})
      await done
    })
    expect(backend.payloadsOf('cancel_prepare_product')).toEqual([{ productType: 'local' }])
    expect(dialog.isCancellingPreparation).toBe(false)
    backend.handlers.cancel_prepare_product = () => Promise.reject('busy')
    await act(() => dialog.cancelPreparation())
    expect(dialog.props.error).toEqual({ message: i18n.t('task.dialog.cancelPrepFailed'), detail: 'busy' })
    backend.handlers.cancel_prepare_product = () => Promise.reject('app_state_product_not_found')
    await act(() => dialog.cancelPreparation())
    expect(dialog.props.error).toEqual({ message: 'Product not found.' })
  })

  it('reloads the preparation only while open', async () => {
    await show([local])
    await act(() => dialog.reloadPreparation())
    expect(backend.sent()).toEqual([])
    act(() => dialog.open('local'))
    await settle()
    await act(() => dialog.reloadPreparation())
    expect(backend.payloadsOf('get_product_preparation_status')).toEqual([
      { productType: 'local', lightweight: false },
      { productType: 'local', lightweight: false },
    ])
  })

  it('creates the task, refreshes the dashboard then the session, and closes on a fresh form', async () => {
    await show()
    act(() => dialog.open('cloud.x'))
    await settle()
    act(() => dialog.changeField('prompt', 'red'))
    await act(() => dialog.submit())
    expect(backend.payloadsOf('create_task')).toEqual([{ productType: 'cloud.x', input: { prompt: 'red' }, accessToken: 'tok' }])
    expect(onTaskCreated).toHaveBeenCalledWith('task-1')
    expect(order).toEqual(['dashboard', 'session'])
    expect(dialog.isOpen).toBe(false)
    expect(dialog.formValues).toEqual({ prompt: '' })
    expect(dialog.props.isSubmitting).toBe(false)
  })

  it('submits once at a time, and a product opened meanwhile keeps its form and dialog', async () => {
    await show()
    act(() => dialog.open('cloud.x'))
    await settle()
    let answer: (task: unknown) => void = () => undefined
    backend.handlers.create_task = () => new Promise((resolve) => (answer = resolve))
    let first: Promise<void> = Promise.resolve()
    act(() => void (first = dialog.submit()))
    await act(() => dialog.submit())
    expect(dialog.props.isSubmitting).toBe(true)
    act(() => dialog.open('local'))
    act(() => dialog.changeField('prompt', 'mine'))
    await act(async () => {
      answer({ id: 'task-2', productType: 'cloud.x', status: 'queued' })
      await first
    })
    expect(backend.countOf('create_task')).toBe(1)
    expect(onTaskCreated).toHaveBeenCalledWith('task-2')
    expect(order).toEqual(['dashboard', 'session'])
    expect(dialog.isOpen).toBe(true)
    expect(dialog.selectedProduct).toBe(local)
    expect(dialog.formValues).toEqual({ prompt: 'mine' })
  })
})
