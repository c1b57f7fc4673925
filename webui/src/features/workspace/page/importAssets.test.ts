import { describe, expect, it, vi } from 'vitest'
import { t } from '../../../shared/i18n/instance'
import type { ImportResult } from '../dropPaths'
import { importAssetsThroughDialog, type ImportAssetsDeps } from './importAssets'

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
