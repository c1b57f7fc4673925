import { act } from 'react'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import '../../shared/i18n/instance'
import type { Task } from '../../shared/ipc/types'
import { backend } from '../../test/fakeIpc'
import { byText, click, render, type Rendered } from '../../test/render'
import { topBarSummary } from './taskCenter'

vi.mock('../../shared/ipc', async () => (await import('../../test/fakeIpc')).fakeIpcModule())

const { TaskCenter } = await import('./TaskCenter')

const task = (id: string, extra: Partial<Task> = {}): Task => ({
  id,
  productType: 'cloud.a',
  productName: ` Product ${id} `,
  status: 'running',
  createdAt: 1_700_000_000_000,
  filePath: `/work/in/${id}.png`,
  ...extra,
})
const summary = topBarSummary({ total: 9, pending: 0, queued: 1, running: 2, success: 5, failed: 1, canceled: 0, partialSuccess: 0 })

let view: Rendered
let onSelect: ReturnType<typeof vi.fn<(task: Task) => void>>
let onOpen: ReturnType<typeof vi.fn<() => void>>

const hover = () =>
  act(async () => void view.container.querySelector('.task-center')!.dispatchEvent(new MouseEvent('mouseover', { bubbles: true })))

async function show(tasks: Task[], counts = summary) {
  onSelect = vi.fn<(task: Task) => void>()
  onOpen = vi.fn<() => void>()
  const node = (list: Task[]) => (
    <TaskCenter tasks={list} summary={counts} onOpenTaskRecords={onOpen} onSelectTaskRecord={onSelect} />
  )
  view = await render(node(tasks))
  await hover()
  return (list: Task[]) => view.rerender(node(list))
}

const thumbs = () => [...view.container.querySelectorAll<HTMLImageElement>('img.task-thumb')].map((img) => img.getAttribute('src'))

beforeEach(() => {
  backend.reset()
  backend.handlers.validate_task_files = () => []
})
afterEach(() => view.unmount())

describe('TaskCenter', () => {
  it('counts running, queued and pending tasks in the badge', async () => {
    await show([])
    expect(view.container.querySelector('.task-center-badge')?.textContent).toBe('3')
    expect(view.container.textContent).toContain('No tasks yet')
    await view.unmount()
    await show([], topBarSummary(null))
    expect(view.container.querySelector('.task-center-badge')).toBeNull()
  })

  it('shows thumbnails only for confirmed input images and never for a group root', async () => {
    backend.handlers.validate_task_files = () => [{ path: '/work/in/a.png', sizeBytes: 1 }]
    await show([
      task('a'),
      task('b'),
      task('g', { taskRole: 'group_root', childTotal: 2, childSuccess: 1, filePath: '/work/in/a.png' }),
      task('t', { filePath: '/work/in/t.txt' }),
    ])
    expect(backend.payloadsOf('validate_task_files')).toEqual([
      { paths: ['/work/in/a.png', '/work/in/b.png', '/work/in/a.png'], fileExt: ['png', 'jpg', 'jpeg', 'webp', 'gif', 'bmp', 'svg'] },
    ])
    expect(thumbs()).toEqual([`asset://localhost/${encodeURIComponent('/work/in/a.png')}`])
    expect(view.container.querySelectorAll('[data-icon="group"]')).toHaveLength(1)
    expect(byText(view.container, '.task-center-name', 'Product a')).toBeDefined()
    expect(byText(view.container, '.task-center-detail', 'b.png')?.title).toBe('/work/in/b.png')
    expect(byText(view.container, '.status-badge', 'Running')?.dataset.variant).toBe('warning')
  })

  it('drops a confirmation for a list that has changed, and empties on failure', async () => {
    let answer: (value: unknown) => void = () => undefined
    const answers = [() => new Promise((resolve) => (answer = resolve)), () => Promise.reject('gone')]
    backend.handlers.validate_task_files = () => answers.shift()?.()
    const update = await show([task('a')])
    await update([task('a'), task('b')])
    await act(async () => answer([{ path: '/work/in/a.png', sizeBytes: 1 }]))
    expect(thumbs()).toEqual([])
    backend.calls = []
    await update([task('t', { filePath: '/work/in/t.txt' })])
    expect(backend.calls).toEqual([])
  })

  it('selects a record and opens the task records, closing the panel with the pointer still over it', async () => {
    const item = task('a')
    await show([item])
    const panel = () => view.container.querySelector('.task-center-content')
    await click(view.container.querySelector('.task-center-item'))
    expect(onSelect).toHaveBeenCalledWith(item)
    expect(panel()).toBeNull()
    await hover()
    await click(byText(view.container, 'button', 'View all tasks'))
    expect(onOpen).toHaveBeenCalledTimes(1)
    expect(panel()).toBeNull()
    await hover()
    expect(panel()).not.toBeNull()
  })
})
