import { describe, expect, it } from 'vitest'
import {
  cutErrorText,
  freshWorkflowNodeStates,
  normalizeWorkflowNodeStates,
  parseWorkflowAutomationConfig,
  recountWorkflowNodes,
  toWorkflowAutomationRow,
  workflowAutomationRowToJson,
  workflowFinalStatus,
  type WorkflowNodeState,
} from '../model'
import { automationRow, fullConfig } from '../../../test/automationBackend'

const node = (key: WorkflowNodeState['key'], status: WorkflowNodeState['status'], enabled = true): WorkflowNodeState => ({
  key,
  enabled,
  status,
  generatedTotal: 0,
  failedTotal: 0,
})

describe('reading a node list', () => {
  it.each([
    ['text that is not JSON', '{oops', 'prod-1', 'success', 1],
    ['JSON that is not an array', '{"key":"main_image"}', '', 'pending', 0],
    ['an empty list', '[]', '  ', 'pending', 0],
  ])('gives only the product creation for %s', (_, json, productId, status, generatedTotal) => {
    expect(normalizeWorkflowNodeStates(json, productId)).toEqual([
      { key: 'product_creation', enabled: true, status, generatedTotal, failedTotal: 0, errorMessage: null },
    ])
  })

  it('keeps known keys in the fixed order, the last entry of a key winning', () => {
    const json = JSON.stringify([
      { key: 'detail_image', enabled: true, status: 'failed', generatedTotal: 0, failedTotal: 2, errorMessage: 'x' },
      { key: 'mystery', enabled: true, status: 'pending' },
      { key: 'main_image', enabled: true, status: 'pending', generatedTotal: 0, failedTotal: 0 },
      { key: 'product_creation', enabled: false, status: 'success', generatedTotal: 1, failedTotal: 0 },
      { key: 'main_image', enabled: true, status: 'running', generatedTotal: 0, failedTotal: 0 },
    ])
    const nodes = normalizeWorkflowNodeStates(json, 'prod-1')
    expect(nodes.map((n) => [n.key, n.status, n.enabled])).toEqual([
      ['product_creation', 'success', true],
      ['main_image', 'running', true],
      ['detail_image', 'failed', true],
    ])
    expect(nodes[1]).not.toHaveProperty('errorMessage')
    expect(nodes[2].errorMessage).toBe('x')
  })

  it('writes a fresh list with the switched-off nodes skipped', () => {
    const nodes = freshWorkflowNodeStates({ mainImage: fullConfig.mainImage })
    expect(nodes.map((n) => [n.key, n.enabled, n.status])).toEqual([
      ['product_creation', true, 'pending'],
      ['main_image', true, 'pending'],
      ['detail_image', false, 'skipped'],
      ['selling_point_conversion', false, 'skipped'],
      ['amazon_a_plus', false, 'skipped'],
      ['main_product_video', false, 'skipped'],
      ['spoken_commerce_video', false, 'skipped'],
    ])
  })

  it('reads a configuration that does not parse as empty', () => {
    expect(parseWorkflowAutomationConfig('not json')).toEqual({})
    expect(parseWorkflowAutomationConfig('[1]')).toEqual({})
  })
})

describe('final status and counters', () => {
  it.each([
    ['no enabled entry', [node('main_image', 'skipped', false)], 'completed_success', 0, 0],
    ['every enabled entry succeeded', [node('product_creation', 'success'), node('main_image', 'failed', false)], 'completed_success', 1, 0],
    ['every enabled entry failed', [node('product_creation', 'failed'), node('main_image', 'failed')], 'completed_failed', 2, 2],
    ['a mix', [node('product_creation', 'success'), node('main_image', 'failed')], 'completed_partial', 2, 1],
    ['entries still pending', [node('product_creation', 'success'), node('main_image', 'pending')], 'completed_partial', 1, 0],
    ['an entry left running', [node('product_creation', 'failed'), node('main_image', 'running')], 'completed_partial', 1, 1],
  ] as const)('%s', (_, nodes, status, executedNodes, failedNodes) => {
    expect(workflowFinalStatus(nodes)).toBe(status)
    expect(recountWorkflowNodes(nodes)).toEqual({ executedNodes, failedNodes })
  })
})

describe('cutErrorText', () => {
  it.each([
    ['collapses white space', '  a \n\t b  ', 'a b'],
    ['names an empty error', ' \n ', '未知错误'],
    ['takes the message of an error object', new Error('boom'), 'boom'],
    ['cuts a long text to 2000 characters and an ellipsis', 'x'.repeat(2500), `${'x'.repeat(2000)}…`],
  ])('%s', (_, error, expected) => {
    expect(cutErrorText(error)).toBe(expected)
  })
})

describe('row records', () => {
  it('types an IPC row and writes back the 14 keys in the backend order', () => {
    const row = automationRow('r1', {})
    const typed = toWorkflowAutomationRow({ ...row, productName: undefined, errorMessage: undefined, extra: 1 })
    expect(typed).toMatchObject({ productName: '', errorMessage: null })
    expect(Object.keys(workflowAutomationRowToJson(typed))).toEqual([
      'id',
      'batchId',
      'sourceImagePath',
      'productId',
      'productName',
      'productBaseImagePath',
      'status',
      'configJson',
      'nodesStateJson',
      'executedNodes',
      'failedNodes',
      'errorMessage',
      'createdAt',
      'updatedAt',
    ])
  })
})
