import { describe, expect, it } from 'vitest'
import { i18n } from '../i18n/instance'
import { render } from '../../test/render'
import {
  executionModeLabelKey,
  preparationPhaseLabelKey,
  taskStatusVariant,
  useExecutionModeLabel,
  usePreparationPhaseLabel,
  useTaskStatusLabels,
} from './statusLabels'

async function hookValue<T>(useHook: () => T): Promise<T> {
  let value: T | undefined
  function Probe() {
    value = useHook()
    return null
  }
  const view = await render(<Probe />)
  await view.unmount()
  return value as T
}

describe('task status labels', () => {
  it.each([
    ['pending', 'secondary', 'Pending'],
    ['queued', 'warning', 'Queued'],
    ['running', 'warning', 'Running'],
    ['success', 'success', 'Success'],
    ['failed', 'destructive', 'Failed'],
    ['canceled', 'secondary', 'Canceled'],
    ['partial_success', 'warning', 'Partial success'],
  ])('%s is a %s badge reading %s', async (status, variant, text) => {
    await i18n.changeLanguage('en')
    expect(taskStatusVariant(status)).toBe(variant)
    const labelOf = await hookValue(useTaskStatusLabels)
    expect(labelOf(status)).toBe(text)
  })

  it('shows an unknown status as it is, with the default variant', async () => {
    expect(taskStatusVariant('toString')).toBe('secondary')
    const label = await hookValue(useTaskStatusLabels)
    expect(label('weird')).toBe('weird')
  })

  it('maps execution modes and preparation phases to their keys', () => {
    expect(executionModeLabelKey('cloud')).toBe('task.executionMode.cloud')
    expect(executionModeLabelKey('comfyui')).toBe('task.executionMode.local')
    expect(executionModeLabelKey(undefined)).toBe('task.executionMode.local')
    const phases: Array<[string | null, string]> = [
      ['workflow', 'workflow'],
      ['python_packages', 'pythonPackages'],
      ['models', 'models'],
      ['custom_nodes', 'customNodes'],
      ['restart_runtime', 'restartRuntime'],
      ['completed', 'completed'],
      ['canceled', 'canceled'],
      ['failed', 'failed'],
      ['downloading', 'idle'],
      [null, 'idle'],
    ]
    for (const [phase, key] of phases) expect(preparationPhaseLabelKey(phase)).toBe(`task.preparationPhase.${key}`)
  })

  it('translates through the current language', async () => {
    await i18n.changeLanguage('zh-CN')
    const mode = await hookValue(useExecutionModeLabel)
    const phase = await hookValue(usePreparationPhaseLabel)
    expect(mode('cloud')).toBe('云端执行')
    expect(phase('custom_nodes')).toBe('安装节点')
    await i18n.changeLanguage('en')
  })
})
