import { describe, expect, it } from 'vitest'
import { fileStemOf, safeFileStem, tasksCreatedOf } from './submitSteps'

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
