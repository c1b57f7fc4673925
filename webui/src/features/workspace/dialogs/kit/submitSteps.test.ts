import { beforeEach, describe, expect, it, vi } from 'vitest'
import { backend } from '../../../../test/fakeIpc'

vi.mock('../../../../shared/ipc', async () => (await import('../../../../test/fakeIpc')).fakeIpcModule())

const { createFeatureTasks, fileStemOf, readinessProblem, safeFileStem, tasksCreatedOf } = await import('./submitSteps')

beforeEach(() => backend.reset())

describe('safeFileStem', () => {
  const long = 'x'.repeat(60)
  it.each([
    ['a/b', 'a_b'],
    ['../x', '.._x'],
    ['a\\b:c', 'a_b_c'],
    ['.', 'fallback'],
    ['..', 'fallback'],
    ['  ', 'fallback'],
    ['tab\there\u0000nul\u007f', 'tab_here_nul_'],
    ['line\nbreak', 'line_break'],
    [long, 'x'.repeat(48)],
    ['卖点/'.repeat(20), '卖点_'.repeat(16)],
  ])('%j becomes %j', (text, expected) => {
    const stem = safeFileStem(text, 'fallback')
    expect(stem).toBe(expected)
    expect(stem).not.toMatch(/[/\\]/)
  })
})

describe('fileStemOf', () => {
  it.each([
    ['/p/shoe.png', 'shoe'],
    ['C:\\p\\shoe.v2.jpg', 'shoe.v2'],
    ['/p/.hidden', '.hidden'],
    ['/p/noext', 'noext'],
    ['', ''],
  ])('%j gives %j', (path, stem) => expect(fileStemOf(path)).toBe(stem))
})

describe('tasksCreatedOf', () => {
  it('reports one child per created task in order, with the placeholder frame', () => {
    const frame = { x: 1, y: 2, width: 3, height: 4 }
    expect(tasksCreatedOf({ rootTaskId: 'root', childIds: ['a', 'b'] }, (i) => `Item ${i + 1}`, frame)).toEqual({
      rootTaskId: 'root',
      children: [
        { taskId: 'a', typeLabel: 'Item 1' },
        { taskId: 'b', typeLabel: 'Item 2' },
      ],
      placeholderFrame: frame,
    })
    expect(tasksCreatedOf({ rootTaskId: 't', childIds: ['t'] }, () => 'Scene image')).toEqual({
      rootTaskId: 't',
      children: [{ taskId: 't', typeLabel: 'Scene image' }],
    })
  })
})

describe('readinessProblem', () => {
  const keys = { failedKey: 'failed', notReadyKey: 'not ready' }
  it.each([
    [{ status: 'ready', message: 'ignored' }, undefined],
    [{ status: 'preparing', message: '  Package is downloading  ' }, { key: 'not ready', text: 'Package is downloading' }],
    [{ status: 'missing', message: ' ' }, { key: 'not ready' }],
    [new Error('backend down'), { key: 'failed' }],
  ])('%j gives %j', async (answer, problem) => {
    backend.handlers.get_product_preparation_status = () => answer
    expect(await readinessProblem('cloud.product_scene_image', keys)).toEqual(problem)
    expect(backend.payloadsOf('get_product_preparation_status')).toEqual([{ productType: 'cloud.product_scene_image', lightweight: false }])
  })
})

describe('createFeatureTasks', () => {
  it('creates a single task for one input and a group for more, children in input order', async () => {
    backend.handlers.create_task = () => ({ id: 'one' })
    backend.handlers.create_task_group = () => ({ root: { id: 'root' }, children: [{ id: 'c1' }, { id: 'c2' }] })
    expect(await createFeatureTasks('cloud.x', [{ n: 1 }], 'tok')).toEqual({ rootTaskId: 'one', childIds: ['one'] })
    expect(await createFeatureTasks('cloud.x', [{ n: 1 }, { n: 2 }], 'tok')).toEqual({ rootTaskId: 'root', childIds: ['c1', 'c2'] })
    expect(backend.sent()).toEqual([
      ['create_task', { productType: 'cloud.x', input: { n: 1 }, accessToken: 'tok' }],
      ['create_task_group', { productType: 'cloud.x', inputs: [{ n: 1 }, { n: 2 }], accessToken: 'tok' }],
    ])
  })
})
