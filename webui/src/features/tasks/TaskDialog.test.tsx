import { act } from 'react'
import { afterEach, describe, expect, it, vi } from 'vitest'
import '../../shared/i18n/instance'
import type { ProductDefinition } from '../../shared/ipc/types'
import { byText, click, render, type Rendered } from '../../test/render'
import { TaskDialog, taskDialogCloseDelayMs, type TaskDialogProps } from './TaskDialog'

const localProduct: ProductDefinition = {
  productType: 'local.scene',
  name: 'Scene image',
  executionMode: 'local',
  form: { fields: [{ key: 'prompt', label: 'Prompt', type: 'text', required: true }] },
}
const cloudProduct: ProductDefinition = { ...localProduct, productType: 'cloud.main', name: 'Main image', executionMode: 'cloud', description: 'Makes main images' }

function props(overrides: Partial<TaskDialogProps> = {}): TaskDialogProps {
  return {
    cloudPointsSummary: null,
    error: null,
    formValues: { prompt: 'red' },
    isCancelingPreparation: false,
    isOpen: true,
    isPreparingTask: false,
    isSubmitting: false,
    preparationProgress: null,
    runtimeReady: true,
    runtimeStatus: { state: 'ready' },
    selectedProductDefinition: localProduct,
    selectedProductPreparation: { status: 'ready' },
    taskPreparationReady: true,
    onCancelPreparation: vi.fn(),
    onChangeField: vi.fn(),
    onClose: vi.fn(),
    onPickFile: vi.fn(),
    onPickDirectory: vi.fn(),
    onPrepareTask: vi.fn(),
    onSubmit: vi.fn(),
    ...overrides,
  }
}

let view: Rendered
afterEach(async () => {
  await view?.unmount()
  vi.useRealTimers()
})

const dialog = () => document.querySelector('[role="dialog"]') as HTMLElement | null
const button = (text: string) => byText(dialog() as HTMLElement, 'button', text) as HTMLButtonElement | undefined
const footerButtons = () =>
  [...(dialog()?.querySelectorAll<HTMLButtonElement>('.task-dialog-footer button') ?? [])].map((b) => [b.textContent, b.disabled])

describe('TaskDialog', () => {
  it('shows the product with its mode and default description, and closes only from the backdrop', async () => {
    const p = props()
    view = await render(<TaskDialog {...p} />)
    expect(dialog()?.querySelector('h2')?.textContent).toBe('Scene image')
    expect(dialog()?.textContent).toContain('Local')
    expect(dialog()?.textContent).toContain('Fill in the form below and start the task.')
    await click(dialog())
    expect(p.onClose).not.toHaveBeenCalled()
    await click(document.querySelector('.task-dialog-backdrop'))
    expect(p.onClose).toHaveBeenCalledTimes(1)
  })

  it('closes on Escape unless the key is meant for a dialog above it', async () => {
    const p = props()
    view = await render(<TaskDialog {...p} />)
    const escape = (target: Element) =>
      act(async () => void target.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true })))
    const above = document.createElement('div')
    above.setAttribute('role', 'dialog')
    above.innerHTML = '<button>inside</button>'
    document.body.append(above)
    above.querySelector('button')!.focus()
    await escape(above)
    expect(p.onClose).not.toHaveBeenCalled()
    above.remove()
    await escape(document.body)
    expect(p.onClose).toHaveBeenCalledTimes(1)
  })

  it('shows the failure of its last action inside itself', async () => {
    view = await render(<TaskDialog {...props({ error: { message: 'Failed to create task.', detail: 'disk full' } })} />)
    const alert = dialog()?.querySelector('[role="alert"]')
    expect(alert?.querySelector('strong')?.textContent).toBe('Failed to create task.')
    expect(alert?.querySelector('p')?.textContent).toBe('disk full')
  })

  it('keeps showing the product while it closes, then renders nothing', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] })
    view = await render(<TaskDialog {...props()} />)
    await view.rerender(<TaskDialog {...props({ isOpen: false, selectedProductDefinition: null })} />)
    expect(dialog()?.querySelector('h2')?.textContent).toBe('Scene image')
    await act(async () => void vi.advanceTimersByTime(taskDialogCloseDelayMs))
    expect(dialog()).toBeNull()
  })

  it.each<[string, Partial<TaskDialogProps>, [string, boolean][]]>([
    [
      'blocked runtime',
      { runtimeStatus: { state: 'failed' }, runtimeReady: false },
      [['Local engine not installed or in error', true], ['Start', true]],
    ],
    ['no status yet', { selectedProductPreparation: null, taskPreparationReady: false }, [['Checking…', true], ['Start', true]]],
    [
      'preparing',
      { isPreparingTask: true, selectedProductPreparation: { status: 'preparing' }, taskPreparationReady: false, preparationProgress: { running: true, cancellable: true } },
      [['Installing plugin…', true], ['Cancel setup', false], ['Start', true]],
    ],
    [
      'cancelling',
      { isPreparingTask: true, isCancelingPreparation: true, selectedProductPreparation: { status: 'preparing' }, taskPreparationReady: false },
      [['Installing plugin…', true], ['Canceling…', true], ['Start', true]],
    ],
    ['ready', {}, [['Plugin ready', true], ['Start', false]]],
    ['not ready', { selectedProductPreparation: { status: 'not_ready' }, taskPreparationReady: false }, [['Install plugin', false], ['Start', true]]],
    ['runtime starting', { runtimeStatus: { state: 'starting' }, runtimeReady: false }, [['Plugin ready', true], ['Start', true]]],
    ['submitting', { isSubmitting: true }, [['Plugin ready', true], ['Creating…', true]]],
    [
      'cloud product with a stopped runtime',
      { selectedProductDefinition: cloudProduct, runtimeStatus: { state: 'failed' }, runtimeReady: false },
      [['Plugin ready', true], ['Start', false]],
    ],
  ])('buttons when %s', async (_, overrides, expected) => {
    view = await render(<TaskDialog {...props(overrides)} />)
    expect(footerButtons()).toEqual(expected)
  })

  it('prepares and runs through its callbacks; the run button submits the form', async () => {
    const p = props({ selectedProductPreparation: { status: 'not_ready' } })
    view = await render(<TaskDialog {...p} />)
    await click(button('Install plugin'))
    expect(p.onPrepareTask).toHaveBeenCalledTimes(1)
    await view.rerender(<TaskDialog {...p} selectedProductPreparation={{ status: 'ready' }} />)
    await act(async () => {
      ;(document.getElementById('task-dialog-form') as HTMLFormElement).requestSubmit(button('Start'))
    })
    expect(p.onSubmit).toHaveBeenCalledTimes(1)
  })

  it('shows the progress of a running preparation', async () => {
    const progress = {
      running: true,
      phase: 'failed',
      message: 'installingModels',
      completedSteps: 0,
      totalSteps: 5,
      currentItem: 'model.safetensors',
      downloadedBytes: 1024,
      totalBytes: 2048,
      cancellable: true,
      logs: ['one', 'two', 'three', 'four', 'five'],
    }
    view = await render(<TaskDialog {...props({ preparationProgress: progress, isPreparingTask: true })} />)
    const block = dialog()?.querySelector('.task-dialog-progress') as HTMLElement
    expect(block.textContent).toContain('0/5')
    expect(block.textContent).toContain('model.safetensors')
    expect(block.textContent).toContain('1.0 KB')
    expect(block.textContent).toContain('2.0 KB')
    const bar = block.querySelector('.progress-bar') as HTMLElement
    expect(bar.style.width).toBe('8%')
    expect(bar.classList.contains('progress-bar--failed')).toBe(true)
    expect([...block.querySelectorAll('li')].map((li) => li.textContent)).toEqual(['two', 'three', 'four', 'five'])

    await view.rerender(<TaskDialog {...props({ preparationProgress: { ...progress, phase: 'completed' } })} />)
    expect(dialog()?.querySelector('.task-dialog-progress')).toBeNull()
  })

  it('shows the points of a cloud product', async () => {
    const summary = { perTask: 12, taskCount: 3, total: 36, balance: 100 }
    view = await render(<TaskDialog {...props({ selectedProductDefinition: cloudProduct, cloudPointsSummary: summary })} />)
    const points = dialog()?.querySelector('[data-testid="task-dialog-points"]') as HTMLElement
    expect(points.textContent).toContain('12 credits / task')
    expect([...points.querySelectorAll('strong')].map((s) => s.textContent)).toEqual(['3', '36'])
    expect(dialog()?.textContent).toContain('Makes main images')
  })
})
