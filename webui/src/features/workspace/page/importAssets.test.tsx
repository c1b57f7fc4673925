import { useRef } from 'react'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { t } from '../../../shared/i18n/instance'
import { backend } from '../../../test/fakeIpc'
import { click, flush, render, type Rendered } from '../../../test/render'
import type { ImportResult } from '../dropPaths'

const toast = vi.hoisted(() => ({ success: vi.fn(), error: vi.fn(), warning: vi.fn(), info: vi.fn() }))
vi.mock('sonner', () => ({ toast }))
vi.mock('../../../shared/ipc', async () => (await import('../../../test/fakeIpc')).fakeIpcModule())
const { importAssetsThroughDialog, useImportAssets } = await import('./importAssets')
type ImportAssetsDeps = Parameters<typeof importAssetsThroughDialog>[0]

const fail = (reason: string): ImportResult => ({ ok: false, reason })
const ok: ImportResult = { ok: true }

type Answer = string | string[] | null | { throws: unknown }

function setup(answer: Answer, results: Record<string, ImportResult | Error> | null) {
  const deps: ImportAssetsDeps = {
    t,
    openFileDialog: vi.fn(async () => {
      if (answer !== null && typeof answer === 'object' && 'throws' in answer) throw answer.throws
      return answer
    }),
    importAsset:
      results &&
      vi.fn(async (path: string) => {
        const result = results[path]
        if (result instanceof Error) throw result
        return result
      }),
  }
  return deps
}

// The notice as the user reads it.
async function shown(deps: ImportAssetsDeps) {
  const notice = await importAssetsThroughDialog(deps)
  return notice && `${notice.kind}: ${t(notice.key, notice.params ?? {})}`
}

describe('importing through the toolbar', () => {
  it.each<[string, Answer, Record<string, ImportResult | Error> | null, string | null]>([
    ['all imported', ['/a.png', '/b.mp4'], { '/a.png': ok, '/b.mp4': ok }, 'success: Imported 2 asset(s).'],
    ['a single answer', '/a.png', { '/a.png': ok }, 'success: Imported 1 asset(s).'],
    [
      'some failed',
      ['/a.png', '/b.txt', '/c.png', '/d.gif'],
      { '/a.png': ok, '/b.txt': fail('Images and videos only'), '/c.png': ok, '/d.gif': fail('broken') },
      'warning: Imported 2 asset(s), 2 failed.',
    ],
    [
      'none imported: the first failure',
      ['/x/b.txt', '/x/d.gif'],
      { '/x/b.txt': fail('Images and videos only'), '/x/d.gif': fail('broken') },
      'error: Import failed: /x/b.txt：Images and videos only',
    ],
    ['no canvas', ['/a.png'], null, 'error: Import failed: /a.png：Canvas is not ready'],
    ['nothing chosen', [], {}, 'error: No assets were imported.'],
    ['cancelled', null, {}, null],
    ['the dialog throws', { throws: new Error('dialog gone') }, {}, 'error: Import failed: dialog gone'],
    ['the dialog refuses with a backend text', { throws: ' no display ' }, {}, 'error: Import failed: no display'],
    ['the canvas throws', ['/a.png', '/b.png'], { '/a.png': ok, '/b.png': new Error('scene lost') }, 'error: Import failed: scene lost'],
    ['a throw without a message', ['/a.png'], { '/a.png': new Error('') }, 'error: Failed to import assets.'],
  ])('%s', async (_name, answer, results, expected) => {
    expect(await shown(setup(answer, results))).toBe(expected)
  })

  it('offers the image and video filters for several files and imports in order', async () => {
    const deps = setup(['/c.webm', '/a.png', '/b.jpg'], { '/a.png': ok, '/b.jpg': ok, '/c.webm': ok })
    await importAssetsThroughDialog(deps)
    expect(deps.openFileDialog).toHaveBeenCalledWith({
      multiple: true,
      directory: false,
      filters: [
        { name: 'Images', extensions: ['png', 'jpg', 'jpeg', 'webp', 'bmp'] },
        { name: 'Videos', extensions: ['mp4', 'mov', 'webm'] },
      ],
    })
    expect(vi.mocked(deps.importAsset!).mock.calls.map(([path]) => path)).toEqual(['/c.webm', '/a.png', '/b.jpg'])
  })
})

describe('the page import handler', () => {
  type Canvas = { importAsset(path: string): Promise<ImportResult> }
  function ImportButton({ canvas }: { canvas: Canvas | null }) {
    const ref = useRef<Canvas | null>(canvas)
    const onImport = useImportAssets(ref)
    return <button onClick={() => void onImport()}>Import</button>
  }

  let view: Rendered | null = null
  beforeEach(() => {
    backend.reset()
    vi.clearAllMocks()
  })
  afterEach(async () => {
    await view?.unmount()
    view = null
  })

  const canvas: Canvas = { importAsset: async (path) => (path.endsWith('.png') ? ok : fail('Images and videos only')) }

  it.each<[string, string[] | null, Canvas | null, [keyof typeof toast, string] | null]>([
    ['shows the outcome as its kind of notice', ['/a.png', '/b.doc'], canvas, ['warning', 'Imported 1 asset(s), 1 failed.']],
    ['reports a missing canvas', ['/a.png'], null, ['error', 'Import failed: /a.png：Canvas is not ready']],
    ['stays silent when cancelled', null, canvas, null],
  ])('%s', async (_name, picked, handle, expected) => {
    backend.handlers['shell/open_dialog'] = () => picked
    view = await render(<ImportButton canvas={handle} />)
    await click(view.container.querySelector('button'))
    await flush()
    expect(backend.countOf('shell/open_dialog')).toBe(1)
    const calls = Object.entries(toast).flatMap(([kind, fn]) => fn.mock.calls.map(([text]) => [kind, text]))
    expect(calls).toEqual(expected ? [expected] : [])
  })
})
