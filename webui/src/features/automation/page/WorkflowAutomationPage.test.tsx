import { act } from 'react'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import '../../../shared/i18n/instance'
import type { JsonObject } from '../../../shared/ipc/types'
import { backend } from '../../../test/fakeIpc'
import { byText, click, flush, render, typeInto, type Rendered } from '../../../test/render'
import { serializeWorkflowNodeStates, workflowAutomationUpdatedEvent, type WorkflowAutomationRow, type WorkflowNodeState } from '../model'
import { pageSizeStorageKey } from './pageState'
import { fixtureProducts, fixtureRow } from '../../../test/automationFixtures'

vi.mock('../../../shared/ipc', async () => (await import('../../../test/fakeIpc')).fakeIpcModule())
const toast = vi.hoisted(() => ({ success: vi.fn(), error: vi.fn(), warning: vi.fn() }))
vi.mock('sonner', () => ({ toast }))

const { WorkflowAutomationPage } = await import('./WorkflowAutomationPage')

const node = (key: WorkflowNodeState['key'], status: WorkflowNodeState['status'], enabled = true): WorkflowNodeState => ({
  key,
  enabled,
  status,
  generatedTotal: status === 'success' ? 1 : 0,
  failedTotal: status === 'failed' ? 1 : 0,
  errorMessage: status === 'failed' ? `${key} broke` : null,
})
const nodesJson = (...nodes: WorkflowNodeState[]) => serializeWorkflowNodeStates(nodes)
const finishedWithFailure = nodesJson(
  node('product_creation', 'success'),
  node('main_image', 'failed'),
  node('detail_image', 'skipped', false),
)

let view: Rendered
let rows: WorkflowAutomationRow[]
const onOpenProductWorkspace = vi.fn()

async function showPage(accessToken = 'token-1') {
  view = await render(
    <WorkflowAutomationPage
      session={{ accessToken, pointsBalance: 100 }}
      definitions={fixtureProducts()}
      pointsRules={[]}
      onOpenProductWorkspace={onOpenProductWorkspace}
    />,
  )
  await flush()
}

const tableRow = (id: string) => view.container.querySelector(`[data-row="${id}"]`) as HTMLElement
const details = (id: string) => view.container.querySelector(`[data-details="${id}"]`) as HTMLElement | null
const names = () => [...view.container.querySelectorAll('.wf-name')].map((cell) => cell.textContent)
const summary = () => view.container.querySelector('[data-testid="wf-pagination-summary"]')?.textContent

beforeEach(() => {
  backend.reset()
  localStorage.clear()
  rows = []
  backend.handlers.list_workflow_automation_tasks = () => rows
  backend.handlers.get_library_product = (payload) => {
    const id = payload.id
    return id === 'p-lib' ? { id, name: 'Kettle', baseImagePath: '/lib/kettle.png', updatedAt: 5 } : null
  }
})
afterEach(async () => {
  vi.useRealTimers()
  await view?.unmount()
  vi.clearAllMocks()
})

describe('WorkflowAutomationPage', () => {
  it('names each row by its product, its library record or its source image', async () => {
    rows = [
      fixtureRow({ id: 'a', productName: 'Mug', productId: 'p-lib' }),
      fixtureRow({ id: 'b', productId: 'p-lib' }),
      fixtureRow({ id: 'c', productId: 'p-gone', productBaseImagePath: '/prod/base.png' }),
      fixtureRow({ id: 'd', sourceImagePath: '/pictures/vase.png' }),
    ]
    await showPage()
    expect(names()).toEqual(['Mug', 'Kettle', 'Product record deleted', 'Pending import · vase.png'])
    expect(backend.payloadsOf('get_library_product')).toEqual([{ id: 'p-lib' }, { id: 'p-gone' }])
    expect(decodeURIComponent(tableRow('c').querySelector('img')?.getAttribute('src') ?? '')).toContain('/prod/base.png')

    await click(byText(tableRow('b'), 'button', 'Workspace'))
    expect(onOpenProductWorkspace).toHaveBeenCalledWith('p-lib')
    expect(byText(tableRow('d'), 'button', 'Workspace')).toBeUndefined()
  })

  it('reloads on the automation event and on refresh, never by itself', async () => {
    rows = [fixtureRow({ id: 'a' })]
    await showPage()
    expect(backend.countOf('list_workflow_automation_tasks')).toBe(1)

    vi.useFakeTimers()
    await act(async () => {
      vi.advanceTimersByTime(60_000)
    })
    vi.useRealTimers()
    expect(backend.countOf('list_workflow_automation_tasks')).toBe(1)

    rows = [fixtureRow({ id: 'a' }), fixtureRow({ id: 'b', productName: 'New' })]
    await act(async () => {
      window.dispatchEvent(new Event(workflowAutomationUpdatedEvent))
    })
    await flush()
    expect(backend.countOf('list_workflow_automation_tasks')).toBe(2)
    expect(names()).toContain('New')

    await click(byText(view.container, 'button', 'Refresh'))
    expect(backend.countOf('list_workflow_automation_tasks')).toBe(3)
  })

  it('shows an empty list when loading fails', async () => {
    backend.handlers.list_workflow_automation_tasks = () => new Error('database locked')
    await showPage()
    expect(view.container.textContent).toContain('No automation tasks yet.')
    expect(view.container.querySelector('input[type="search"]')).toBeNull()
  })

  it('offers a re-run only for failed nodes of finished rows', async () => {
    rows = [
      fixtureRow({ id: 'done', status: 'completed_partial', productId: 'p-lib', nodesStateJson: finishedWithFailure }),
      fixtureRow({ id: 'busy', status: 'running', productId: 'p-lib', nodesStateJson: finishedWithFailure }),
    ]
    await showPage()
    for (const id of ['done', 'busy']) await click(byText(tableRow(id), 'button', 'Node details'))

    const retryNodes = (id: string) =>
      [...(details(id)?.querySelectorAll('[data-node]') ?? [])]
        .filter((line) => byText(line, 'button', 'Re-run'))
        .map((line) => line.getAttribute('data-node'))
    expect(retryNodes('done')).toEqual(['main_image'])
    expect(retryNodes('busy')).toEqual([])
    expect(details('done')?.textContent).toContain('main_image broke')
  })

  it('re-runs a failed node, reports it and reloads', async () => {
    const done = fixtureRow({ id: 'done', status: 'completed_partial', productId: 'p-lib', nodesStateJson: finishedWithFailure })
    rows = [done]
    backend.handlers.get_workflow_automation_task = () => done
    backend.handlers.update_workflow_automation_task = () => null
    await showPage()
    await click(byText(tableRow('done'), 'button', 'Node details'))
    await click(byText(details('done') as HTMLElement, 'button', 'Re-run'))
    await flush()

    const [restart] = backend.payloadsOf('update_workflow_automation_task') as { task: JsonObject }[]
    expect(restart.task).toMatchObject({ id: 'done', status: 'running', errorMessage: null })
    expect(JSON.stringify(backend.payloadsOf('update_workflow_automation_task'))).not.toContain('token-1')
    expect(toast.success).toHaveBeenCalledWith('Main images re-run completed.')
    expect(backend.countOf('list_workflow_automation_tasks')).toBe(2)
  })

  it.each([
    ['a row that started running again', (row: WorkflowAutomationRow) => ({ ...row, status: 'running' }), '任务执行中，请稍后再试。'],
    [
      'a node that no longer failed',
      (row: WorkflowAutomationRow) => ({ ...row, nodesStateJson: nodesJson(node('product_creation', 'success'), node('main_image', 'success')) }),
      '仅失败节点可重新执行。',
    ],
    // The backend rejects with a plain text, which is no refusal of the re-run.
    ['a failed read of the row', () => new Error('database locked'), 'Re-run failed'],
  ])('shows the failure for %s and reloads', async (_, answer, message) => {
    const done = fixtureRow({ id: 'done', status: 'completed_partial', productId: 'p-lib', nodesStateJson: finishedWithFailure })
    rows = [done]
    backend.handlers.get_workflow_automation_task = () => answer(done)
    await showPage()
    await click(byText(tableRow('done'), 'button', 'Node details'))
    await click(byText(details('done') as HTMLElement, 'button', 'Re-run'))
    await flush()
    expect(toast.error).toHaveBeenCalledWith(message)
    expect(backend.countOf('update_workflow_automation_task')).toBe(0)
    expect(backend.countOf('list_workflow_automation_tasks')).toBe(2)
  })

  it('asks for sign-in before a re-run without a token', async () => {
    rows = [fixtureRow({ id: 'done', status: 'completed_failed', nodesStateJson: finishedWithFailure })]
    await showPage('  ')
    await click(byText(tableRow('done'), 'button', 'Node details'))
    await click(byText(details('done') as HTMLElement, 'button', 'Re-run'))
    expect(toast.error).toHaveBeenCalledWith('Please sign in first.')
    expect(backend.countOf('get_workflow_automation_task')).toBe(0)
  })

  it('pages the filtered rows and remembers the page size', async () => {
    localStorage.setItem(pageSizeStorageKey, '30')
    rows = Array.from({ length: 25 }, (_, i) => fixtureRow({ id: `r${i}`, sourceImagePath: `/pictures/item-${i}.png` }))
    await showPage()
    expect(summary()).toBe('25 items · page 1 / 2')
    expect(view.container.querySelectorAll('[data-row]')).toHaveLength(20)

    const sizeSelect = view.container.querySelector('.wf-pagination select') as HTMLSelectElement
    await act(async () => {
      sizeSelect.value = '10'
      sizeSelect.dispatchEvent(new Event('change', { bubbles: true }))
    })
    expect(localStorage.getItem(pageSizeStorageKey)).toBe('10')
    expect(summary()).toBe('25 items · page 1 / 3')

    await click(byText(view.container, 'button', '3'))
    expect(summary()).toBe('25 items · page 3 / 3')
    expect((view.container.querySelector('[aria-label="Next page"]') as HTMLButtonElement).disabled).toBe(true)

    await typeInto(view.container.querySelector('input[type="search"]'), 'item-2')
    expect(summary()).toBe('6 items · page 1 / 1')
  })
})
