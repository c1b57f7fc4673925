import { act } from 'react'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { render } from '../../../test/render'
import type { WorkflowAutomationRow } from '../model'
import type { EngineDeps } from './deps'
import { claimIntervalMs, startEngineLoop } from './loop'
import { WorkflowAutomationEngine } from './WorkflowAutomationEngine'
import { allDefinitions, automationRow, createAutomationBackend, fullConfig, type AutomationBackend } from '../../../test/automationBackend'

beforeEach(() => vi.useFakeTimers())
afterEach(() => vi.useRealTimers())

const tick = (ms: number) => act(async () => void (await vi.advanceTimersByTimeAsync(ms)))

function queue(backend: AutomationBackend, ...ids: string[]) {
  for (const id of ids) backend.rows.set(id, automationRow(id, {}, { status: 'queued' }))
}

const claims = (backend: AutomationBackend) => backend.commands('try_claim_workflow_automation_task').length

// Rows whose runs end only when the test says so.
function heldRuns() {
  const releases = new Map<string, () => void>()
  const runRow = vi.fn((row: WorkflowAutomationRow) => new Promise<void>((resolve) => releases.set(row.id, resolve)))
  const release = (id: string) => act(async () => releases.get(id)?.())
  return { runRow, release }
}

function startLoop(backend: AutomationBackend, runRow: (row: WorkflowAutomationRow) => Promise<void>) {
  const onCycle = vi.fn()
  const notifyUpdated = vi.fn()
  const counter = { running: 0 }
  const stop = startEngineLoop({ deps: { ...backend.deps, notifyUpdated }, counter, runRow, onCycle })
  return { onCycle, notifyUpdated, counter, stop }
}

describe('the claim loop', () => {
  it('runs two rows at once and claims the third as soon as one ends', async () => {
    const backend = createAutomationBackend()
    queue(backend, 'r1', 'r2', 'r3')
    const { runRow, release } = heldRuns()
    const loop = startLoop(backend, runRow)
    await tick(0)
    expect(runRow.mock.calls.map(([row]) => row.id)).toEqual(['r1', 'r2'])
    await tick(claimIntervalMs * 3)
    expect(claims(backend)).toBe(2)

    await release('r1')
    expect(runRow.mock.calls.map(([row]) => row.id)).toEqual(['r1', 'r2', 'r3'])
    expect(loop.onCycle).toHaveBeenCalledTimes(1)
    expect(loop.notifyUpdated).toHaveBeenCalledTimes(1)
    expect(loop.counter.running).toBe(2)
    loop.stop()
  })

  it('goes on claiming when the cycle callback throws', async () => {
    const backend = createAutomationBackend()
    queue(backend, 'r1', 'r2', 'r3')
    const { runRow, release } = heldRuns()
    const loop = startLoop(backend, runRow)
    loop.onCycle.mockImplementation(() => {
      throw new Error('balance refresh failed')
    })
    await tick(0)
    await release('r1')
    expect(loop.notifyUpdated).toHaveBeenCalledTimes(1)
    expect(runRow.mock.calls.map(([row]) => row.id)).toEqual(['r1', 'r2', 'r3'])
    loop.stop()
  })

  it('claims once at start and then every 1600 ms; a failed claim ends only its pass', async () => {
    const backend = createAutomationBackend()
    backend.handlers.try_claim_workflow_automation_task = () => Promise.reject('database is locked')
    const loop = startLoop(backend, heldRuns().runRow)
    await tick(0)
    expect(claims(backend)).toBe(1)
    await tick(claimIntervalMs - 1)
    expect(claims(backend)).toBe(1)
    await tick(1)
    expect(claims(backend)).toBe(2)
    delete backend.handlers.try_claim_workflow_automation_task
    queue(backend, 'r1')
    await tick(claimIntervalMs)
    expect(loop.counter.running).toBe(1)
    loop.stop()
  })

  it('counts claims in progress, so overlapping passes never exceed two rows', async () => {
    const backend = createAutomationBackend()
    queue(backend, 'r1', 'r2', 'r3')
    const pending: (() => void)[] = []
    const claim = vi.fn(() => new Promise<void>((resolve) => pending.push(resolve)))
    backend.handlers.try_claim_workflow_automation_task = async () => {
      await claim()
      const queued = [...backend.rows.values()].find((row) => row.status === 'queued')
      if (queued) queued.status = 'running'
      return queued ?? null
    }
    const { runRow } = heldRuns()
    const loop = startLoop(backend, runRow)
    await tick(claimIntervalMs * 3)
    expect(claim).toHaveBeenCalledTimes(2)
    await act(async () => pending.forEach((resolve) => resolve()))
    await tick(claimIntervalMs)
    expect(runRow).toHaveBeenCalledTimes(2)
    loop.stop()
  })

  it('starts nothing new once stopped, while running rows go on to their end', async () => {
    const backend = createAutomationBackend()
    queue(backend, 'r1', 'r2', 'r3')
    const { runRow, release } = heldRuns()
    const loop = startLoop(backend, runRow)
    await tick(0)
    loop.stop()
    await release('r1')
    await tick(claimIntervalMs * 2)
    expect(runRow).toHaveBeenCalledTimes(2)
    expect(loop.onCycle).toHaveBeenCalledTimes(1)
    expect(claims(backend)).toBe(2)
  })
})

describe('WorkflowAutomationEngine', () => {
  // Rows that wait on tasks which stay queued, so they keep running.
  function slowBackend() {
    const backend = createAutomationBackend()
    backend.taskOutcome = () => undefined
    const deps: EngineDeps = { ...backend.deps, sleep: (ms) => new Promise((resolve) => setTimeout(resolve, ms)) }
    for (const id of ['r1', 'r2', 'r3']) {
      backend.rows.set(id, automationRow(id, { amazonAPlus: fullConfig.amazonAPlus }, { status: 'queued' }))
    }
    return { backend, deps }
  }

  it('stays idle while disabled or without a token', async () => {
    const { backend, deps } = slowBackend()
    const props = { definitions: allDefinitions, onCycle: vi.fn(), deps }
    const view = await render(<WorkflowAutomationEngine {...props} enabled={false} accessToken="tok" />)
    await view.rerender(<WorkflowAutomationEngine {...props} enabled accessToken="  " />)
    await tick(claimIntervalMs * 2)
    expect(claims(backend)).toBe(0)
    await view.rerender(<WorkflowAutomationEngine {...props} enabled accessToken="tok" />)
    await tick(0)
    expect(claims(backend)).toBe(2)
    await view.unmount()
  })

  it('keeps its running count across a restart and stops claiming when unmounted', async () => {
    const { backend, deps } = slowBackend()
    const props = { definitions: allDefinitions, onCycle: vi.fn(), deps, enabled: true }
    const view = await render(<WorkflowAutomationEngine {...props} accessToken="tok-1" />)
    await tick(claimIntervalMs)
    expect(claims(backend)).toBe(2)
    await view.rerender(<WorkflowAutomationEngine {...props} accessToken="tok-2" />)
    await tick(claimIntervalMs * 2)
    expect(claims(backend)).toBe(2)
    await view.unmount()
    await tick(claimIntervalMs * 2)
    expect(claims(backend)).toBe(2)
    expect(backend.rows.get('r3')?.status).toBe('queued')
  })
})
