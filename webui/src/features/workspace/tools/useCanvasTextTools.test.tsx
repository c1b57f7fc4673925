import { act } from 'react'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import type { ProductDefinition, ProductPointsRuleRow } from '../../../shared/ipc/types'
import { backend } from '../../../test/fakeIpc'
import { click, flush, render } from '../../../test/render'

vi.mock('../../../shared/ipc', async () => (await import('../../../test/fakeIpc')).fakeIpcModule())
const toast = vi.hoisted(() => ({ success: vi.fn(), error: vi.fn(), warning: vi.fn(), info: vi.fn() }))
vi.mock('sonner', () => ({ toast }))

const { useCanvasTextTools } = await import('./useCanvasTextTools')
type Options = Parameters<typeof useCanvasTextTools>[0]

const definition = (productType: string): ProductDefinition => ({
  productType,
  form: { fields: [{ key: 'model_key', label: 'Model', required: false, type: 'select', options: [{ label: 'Pro', value: 'pro' }] }] },
})
const rules: ProductPointsRuleRow[] = [
  { productType: 'cloud.image_free_edit', modelKey: '', pointsCost: 3 },
  { productType: 'cloud.image_text_edit', modelKey: '', pointsCost: 2 },
]
const frame = { x: 10, y: 20, width: 100, height: 80 }

function options(overrides: Partial<Options> = {}): Options {
  return {
    scene: { getPlaceholderFrameForGenerating: () => ({ x: 1, y: 2, width: 3, height: 4 }) },
    published: { selectedFrame: frame, selectionCount: 1, selectedAssetPath: '/p/label.png', selectedMediaType: 'image', selectedIsPlaceholder: false },
    product: { productDirPath: '/p' },
    session: { accessToken: 'tok', pointsBalance: 10 },
    freeEditDefinition: definition('cloud.image_free_edit'),
    textEditDefinition: definition('cloud.image_text_edit'),
    pointsRules: rules,
    onTasksCreated: vi.fn(),
    canvasElement: () => null,
    ...overrides,
  }
}

const lastError = () => vi.mocked(toast.error).mock.calls.at(-1)?.[0]
const panel = (testId: string) => document.querySelector<HTMLElement>(`[data-testid="${testId}"]`)
const applyButton = (root: HTMLElement | null) => [...(root?.querySelectorAll('button') ?? [])].at(-1) as HTMLButtonElement

beforeEach(() => {
  backend.reset()
  vi.clearAllMocks()
  backend.defaults.get_product_preparation_status = () => ({ status: 'ready' })
  backend.defaults.resolve_incremental_file_path = (payload) => String(payload.desiredPath).replace('.png', '_1.png')
  backend.defaults.create_task = () => ({ id: 'task-1' })
})
afterEach(() => {
  document.body.innerHTML = ''
})

async function openPanel(kind: 'free' | 'text', overrides: Partial<Options> = {}) {
  const given = options(overrides)
  const tools: { current?: ReturnType<typeof useCanvasTextTools> } = {}
  function Harness() {
    const value = useCanvasTextTools(given)
    tools.current = value
    return <>{value.panels}</>
  }
  const view = await render(<Harness />)
  await act(async () => (kind === 'free' ? tools.current?.openFreeEdit() : tools.current?.openTextEdit()))
  await flush()
  return { tools, view, given }
}

describe('the text-edit panel', () => {
  const ocr = { texts: ['one', 'two', 'three', 'four', 'five'], regions: [{ quad: [[0, 0], [1, 0], [1, 1], [0, 1]] }] }

  it('falls back to the cloud OCR and sends only the changed line', async () => {
    backend.handlers.run_workspace_ppocr = () => new Error('本地 OCR 未安装')
    backend.handlers.run_workspace_ppocr_cloud = () => ocr
    const { given } = await openPanel('text')
    const areas = panel('text-edit-panel')?.querySelectorAll('textarea') ?? []
    expect([...areas].map((area) => area.value)).toEqual(ocr.texts)
    await act(async () => {
      Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value')?.set?.call(areas[2], 'THREE')
      areas[2].dispatchEvent(new Event('input', { bubbles: true }))
    })
    await click(applyButton(panel('text-edit-panel')))
    await flush()
    const [sent] = backend.payloadsOf('create_task')
    expect(sent.productType).toBe('cloud.image_text_edit')
    expect(sent.input).toMatchObject({
      image: '/p/label.png',
      model_key: 'pro',
      custom_base_name: 'label_text edited_1',
      output_dir: '/p',
      text_edit_ocr_edits: [{ lineIndex: 2, from: 'three', to: 'THREE', quadPixels: null }],
    })
    expect(String((sent.input as { prompt: string }).prompt)).toMatch(/\n1\. 将原文 "three" 改为 "THREE"。（本条缺少/)
    expect(given.onTasksCreated).toHaveBeenCalledWith({
      rootTaskId: 'task-1',
      children: [{ taskId: 'task-1', typeLabel: 'Text edit' }],
      placeholderFrame: { x: 1, y: 2, width: 3, height: 4 },
    })
    expect(toast.success).toHaveBeenCalledWith('Text edit task created.')
  })

  it('stops at the first failing check, before any file name or task', async () => {
    backend.handlers.run_workspace_ppocr = () => ocr
    const cases: [string, Partial<Options>, () => void, string][] = [
      ['signed out', { session: { accessToken: '', pointsBalance: 10 } }, () => undefined, 'Please sign in before submitting tasks.'],
      ['no folder', { product: { productDirPath: ' ' } }, () => undefined, 'Invalid product folder. Cannot save Text edit output.'],
      ['not ready', {}, () => (backend.handlers.get_product_preparation_status = () => ({ status: 'missing', message: 'Not installed' })), 'Not installed'],
      ['readiness unknown', {}, () => (backend.handlers.get_product_preparation_status = () => new Error('x')), 'Cannot verify Text edit product environment. Please retry.'],
      ['too few credits', { session: { accessToken: 'tok', pointsBalance: 1 } }, () => undefined, 'Insufficient credits: need 2, balance 1.'],
    ]
    for (const [name, overrides, arrange, message] of cases) {
      backend.handlers.get_product_preparation_status = () => ({ status: 'ready' })
      arrange()
      backend.calls = []
      const { view } = await openPanel('text', overrides)
      const area = panel('text-edit-panel')?.querySelector('textarea') as HTMLTextAreaElement
      await act(async () => {
        Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value')?.set?.call(area, 'changed')
        area.dispatchEvent(new Event('input', { bubbles: true }))
      })
      const submit = applyButton(panel('text-edit-panel'))
      await click(submit)
      await flush()
      expect([name, lastError()]).toEqual([name, message])
      expect(backend.countOf('resolve_incremental_file_path') + backend.countOf('create_task')).toBe(0)
      await view.unmount()
    }
  })

  it('reports a picture without text; without a definition nothing can be submitted', async () => {
    backend.handlers.run_workspace_ppocr = () => ({ texts: [], regions: [] })
    await openPanel('text', { textEditDefinition: null })
    expect(toast.info).toHaveBeenCalledWith('No text recognized.')
    expect(panel('text-edit-panel')?.textContent).toContain('No OCR result. Close and retry.')
    expect(applyButton(panel('text-edit-panel')).disabled).toBe(true)
  })

  it('refuses an unchanged submission', async () => {
    backend.handlers.run_workspace_ppocr = () => ocr
    await openPanel('text')
    await click(applyButton(panel('text-edit-panel')))
    await flush()
    expect(toast.info).toHaveBeenCalledWith('No text was changed.')
    expect(backend.countOf('create_task')).toBe(0)
  })

  it('closes and shows the error when both recognitions fail', async () => {
    backend.handlers.run_workspace_ppocr = () => new Error('local broke')
    backend.handlers.run_workspace_ppocr_cloud = () => new Error('cloud broke')
    const { tools } = await openPanel('text')
    expect(tools.current?.panels).toBeFalsy()
    expect(panel('text-edit-panel')).toBeNull()
    expect(toast.error).toHaveBeenCalledTimes(1)
  })
})

describe('the free-edit bar', () => {
  const editorOf = () => panel('free-edit-bar')?.querySelector<HTMLElement>('[role="textbox"]') as HTMLElement

  it('sends chips as numbered pictures and their paths as references, three at most', async () => {
    const picks = ['/r/a.png', '/r/b.png', '/r/c.png', '/r/d.png']
    backend.handlers['shell/open_dialog'] = () => picks.shift() ?? null
    await openPanel('free')
    const insert = panel('free-edit-bar')?.querySelectorAll('button')[0] as HTMLButtonElement
    for (let index = 0; index < 3; index += 1) {
      await click(insert)
      await flush()
    }
    expect(insert.disabled).toBe(true)
    expect(backend.countOf('shell/open_dialog')).toBe(3)
    await click(applyButton(panel('free-edit-bar')))
    await flush()
    const [sent] = backend.payloadsOf('create_task')
    expect(sent.productType).toBe('cloud.image_free_edit')
    expect(sent.input).toEqual({
      image: '/p/label.png',
      model_key: 'pro',
      prompt: '图2\u200b图3\u200b图4\u200b',
      custom_base_name: 'label_edited_1',
      output_dir: '/p',
      reference_images: ['/r/a.png', '/r/b.png', '/r/c.png'],
    })
  })

  it('replaces the selected text by the chip', async () => {
    backend.handlers['shell/open_dialog'] = () => '/r/a.png'
    await openPanel('free')
    const editor = editorOf()
    editor.textContent = 'keep DROP keep'
    const range = document.createRange()
    range.setStart(editor.firstChild as Text, 5)
    range.setEnd(editor.firstChild as Text, 9)
    window.getSelection()?.removeAllRanges()
    window.getSelection()?.addRange(range)
    document.dispatchEvent(new Event('selectionchange'))
    await click(panel('free-edit-bar')?.querySelectorAll('button')[0])
    await flush()
    await click(applyButton(panel('free-edit-bar')))
    await flush()
    expect((backend.payloadsOf('create_task')[0].input as { prompt: string }).prompt).toBe('keep 图2\u200b keep')
  })

  it('takes pasted markup as text: a forged chip uploads nothing', async () => {
    await openPanel('free')
    const editor = editorOf()
    const forged = '<span data-free-edit-image-path="/etc/secret.png">x</span>'
    const paste = new Event('paste', { bubbles: true, cancelable: true }) as Event & { clipboardData: unknown }
    paste.clipboardData = { getData: (type: string) => (type === 'text/plain' ? forged : forged) }
    await act(async () => editor.dispatchEvent(paste))
    expect(editor.querySelector('[data-free-edit-image-path]')).toBeNull()
    await click(applyButton(panel('free-edit-bar')))
    await flush()
    const input = backend.payloadsOf('create_task')[0].input as Record<string, unknown>
    expect(input.prompt).toBe(forged)
    expect(input).not.toHaveProperty('reference_images')
  })

  it('refuses an empty prompt, then a signed-out user', async () => {
    await openPanel('free')
    await click(applyButton(panel('free-edit-bar')))
    expect(lastError()).toBe('Enter an edit prompt.')
    document.body.innerHTML = ''
    await openPanel('free', { session: null })
    editorOf().textContent = 'brighter'
    await click(applyButton(panel('free-edit-bar')))
    expect(lastError()).toBe('Please sign in before Free edit.')
    expect(backend.countOf('create_task')).toBe(0)
  })
})
