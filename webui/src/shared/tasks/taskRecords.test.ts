import { describe, expect, it } from 'vitest'
import { featureProductTypes } from '../features/vocabulary'
import type { Task } from '../ipc/types'
import {
  assetUrlToPath,
  formatTaskTime,
  groupSummaryText,
  isRuntimeBlocked,
  isSyncableCloudTask,
  looksLikeLocalPath,
  pathBaseName,
  stripLongPathPrefix,
  taskInputLabel,
  taskInputPath,
  taskMainInputFile,
  taskOutputCount,
  taskPrimaryOutputPath,
  taskProgressPercent,
  toAssetUrlFresh,
  toAssetUrlVersioned,
} from './taskRecords'

const task = (overrides: Partial<Task>): Task => ({ id: 't', productType: 'cloud.x', status: 'queued', ...overrides })
const translate = (key: string, params?: Record<string, unknown>) => `${key.split('.').pop()}:${params?.count ?? ''}`

describe('progress and group summary', () => {
  it.each([[0.456, 46], [undefined, 0], [1, 100]])('shows progress %s as %s', (progress, percent) => {
    expect(taskProgressPercent({ progress })).toBe(percent)
  })

  it.each([
    [{ taskRole: 'group_root', childTotal: 5, childSuccess: 3 }, 'totalItems:5 · successCount:3'],
    [{ taskRole: 'group_root', childTotal: 5, childSuccess: 3, childFailed: 2 }, 'totalItems:5 · successCount:3 · failedCount:2'],
    [{ taskRole: 'group_root', childTotal: 4 }, 'totalItems:4 · successCount:0'],
    [{ taskRole: 'group_root', childTotal: 0 }, 'multiFileBatch:'],
    [{ taskRole: 'child', childTotal: 5 }, ''],
  ])('summarises %j as %j', (overrides, text) => {
    expect(groupSummaryText(task(overrides), translate)).toBe(text)
  })
})

describe('result paths', () => {
  it.each([
    ['primaryPath', { primaryPath: ' \\\\?\\C:\\out\\a.png ', savedPaths: ['/b.png'] }, 'C:\\out\\a.png'],
    ['saved paths', { primaryPath: ' ', savedPaths: ['', '/b.png'] }, '/b.png'],
    ['a remote primary asset', { primaryAsset: { url: ' https://cdn/a.png ' } }, 'https://cdn/a.png'],
    ['an encoded primary asset', { primaryAsset: { url: 'asset://localhost/%2Fout%2Fa%20b.png' } }, '/out/a b.png'],
    ['a broken primary asset', { primaryAsset: { url: 'asset://localhost/%E0%A4%A' } }, undefined],
    ['assets after skipping remote ones', { assets: [null, { url: 'https://cdn/x.png' }, { url: '' }, { url: 'asset://localhost/%2Fc.png' }] }, '/c.png'],
    ['only a remote asset', { assets: [{ url: 'https://cdn/x.png' }] }, undefined],
    ['nothing', {}, undefined],
  ])('takes the result path from %s', (_, output, path) => {
    expect(taskPrimaryOutputPath(task({ output }))).toBe(path)
  })

  it.each([[{ assetCount: 3, assets: [{}] }, 3], [{ assets: [{}, {}] }, 2], [null, 0]])('counts outputs of %j as %s', (output, count) => {
    expect(taskOutputCount(task({ output }))).toBe(count)
  })
})

describe('input paths', () => {
  it.each([
    ['cloud.x', { image: '/i.png', product_image: '/p.png' }, '/p.png'],
    [featureProductTypes.batchColorReplace, { image: '/i.png', product_image: '/p.png' }, '/i.png'],
    ['cloud.x', { source_image: [' /s.png ', '/t.png'] }, '/s.png'],
    ['cloud.x', { image: 'not a path' }, undefined],
    ['cloud.x', { model_display: '{"sourceImage":"C:photo.png"}' }, 'C:photo.png'],
    ['cloud.x', { model_display: { sourceImage: 'plain' } }, undefined],
    ['cloud.x', { model_display: '{broken' }, undefined],
  ])('finds the main input of %s in %j', (productType, input, path) => {
    expect(taskMainInputFile(input, productType)).toBe(path)
  })

  it('falls back to the file path and then the text of the input', () => {
    expect(taskInputPath(task({ input: {}, filePath: ' /f.png ' }))).toBe('/f.png')
    expect(taskInputPath(task({ input: { text: 'hello' } }))).toBeUndefined()
    expect(taskInputLabel(task({ input: { text: 'hello' } }))).toBe('hello')
    expect(taskInputLabel(task({ input: {} }))).toBe('-')
    expect(taskInputLabel(task({ input: { image: '\\\\?\\UNC\\srv\\share\\a.png' } }))).toBe('\\\\srv\\share\\a.png')
  })
})

describe('cloud sync and runtime', () => {
  const cloud = (status: string, provider: unknown, cloudTaskId: unknown = 'c1') =>
    task({ executorType: 'cloud', status, output: { cloudTaskId, provider } })

  it.each([
    [cloud('running', 'mock'), false],
    [cloud('running', ' DMXAPI '), true],
    [cloud('partial_success', 'fal'), true],
    [cloud('success', 'fal'), false],
    [cloud('queued', 'fal', '  '), false],
    [cloud('queued', 'other'), false],
    [cloud('queued', undefined), false],
    [task({ executorType: 'local', status: 'running', output: { cloudTaskId: 'c', provider: 'fal' } }), false],
  ])('decides whether %j may be synced', (t, syncable) => {
    expect(isSyncableCloudTask(t)).toBe(syncable)
  })

  it.each([['skipped', true], ['failed', true], ['running', false], [undefined, false]])('runtime state %s blocks: %s', (state, blocked) => {
    expect(isRuntimeBlocked(state)).toBe(blocked)
  })
})

describe('paths and addresses', () => {
  it.each([['/a', true], ['C:x', true], ['a\\b', true], ['  ', false], ['name', false]])('%j looks like a local path: %s', (text, local) => {
    expect(looksLikeLocalPath(text)).toBe(local)
  })

  it.each([
    ['\\\\?\\UNC\\server\\share\\a.png', '\\\\server\\share\\a.png'],
    ['\\\\?\\D:\\a.png', 'D:\\a.png'],
    [' /a.png ', '/a.png'],
  ])('strips the long-path prefix of %s', (path, plain) => {
    expect(stripLongPathPrefix(path)).toBe(plain)
  })

  it.each([['C:\\a\\b.png', 'b.png'], ['/a/dir/', 'dir'], ['x', 'x']])('names the base of %s', (path, name) => {
    expect(pathBaseName(path)).toBe(name)
  })

  it('decodes only asset addresses', () => {
    expect(assetUrlToPath('asset://localhost/%2Fa.png')).toBe('/a.png')
    expect(assetUrlToPath('https://cdn/a.png')).toBeUndefined()
    expect(assetUrlToPath('asset://localhost/')).toBeUndefined()
  })

  it('adds a version to local asset addresses only', () => {
    expect(toAssetUrlFresh('/a.png', () => 7)).toBe('/asset/%2Fa.png?v=7')
    expect(toAssetUrlVersioned('/a.png', '1 2')).toBe('/asset/%2Fa.png?v=1%202')
    expect(toAssetUrlFresh('https://cdn/a.png?x=1')).toBe('https://cdn/a.png?x=1')
    expect(toAssetUrlVersioned('', 3)).toBe('')
  })

  it('formats times in the short Simplified Chinese style', () => {
    const ms = Date.UTC(2024, 0, 31, 20, 30)
    expect(formatTaskTime(ms)).toBe(new Intl.DateTimeFormat('zh-CN', { dateStyle: 'short', timeStyle: 'short' }).format(ms))
    expect(formatTaskTime(ms)).toMatch(/^2024\/(2\/1|1\/31) \d{2}:30$/)
  })
})
