import { describe, expect, it, vi } from 'vitest'
import { t } from '../../../shared/i18n/instance'
import type { ImportResult } from '../dropPaths'
import { splitErrorDurationMs, splitVideoToCanvas, type SplitDeps } from './splitVideo'

function setup(options: { duration?: number; probeError?: Error; splitError?: Error; imports?: readonly ImportResult[]; productDir?: string } = {}) {
  const log: string[] = []
  const imports = [...(options.imports ?? [])]
  const deps: SplitDeps = {
    productDir: options.productDir ?? '/p/Shoes',
    t,
    durationOf: vi.fn(async () => {
      if (options.probeError) throw options.probeError
      return options.duration ?? 31.5
    }),
    split: vi.fn(async () => {
      if (options.splitError) throw options.splitError
      return ['/p/Shoes/Segment1.mp4', '/p/Shoes/Segment2.mp4', '/p/Shoes/Segment3.mp4'].map((path) => ({ path }))
    }),
    importAsset: vi.fn(async (): Promise<ImportResult> => imports.shift() ?? { ok: true }),
    localizeError: (error, fallback) => (error instanceof Error && error.message ? `localized ${error.message}` : fallback),
    notices: {
      loading: (text) => (log.push(`loading ${text}`), 7),
      success: (text, id) => void log.push(`success#${id} ${text}`),
      warning: (text, id) => void log.push(`warning#${id} ${text}`),
      error: (text, o) => void log.push(`error${o?.id !== undefined ? `#${o.id}` : ''}${o?.duration ? `@${o.duration}` : ''} ${text}`),
    },
  }
  return { deps, log }
}

describe('splitting a canvas video', () => {
  it.each([
    [15, false],
    [15.01, true],
    [180, true],
    [180.01, false],
  ])('a %d s video is split: %s', async (duration, accepted) => {
    const { deps, log } = setup({ duration })
    await splitVideoToCanvas('/p/Shoes/clip.mp4', deps)
    expect(vi.mocked(deps.split).mock.calls.length).toBe(accepted ? 1 : 0)
    expect(log.at(-1)).toBe(
      accepted
        ? 'success#7 Split into 3 segment(s) and added to canvas.'
        : `error#7@${splitErrorDurationMs} Video must be 15s to 3 minutes`,
    )
  })

  it('sends the trimmed folder and the translated template, and imports in order', async () => {
    const { deps, log } = setup()
    await splitVideoToCanvas(' /p/Shoes/clip.mp4 ', { ...deps, productDir: ' /p/Shoes ' })
    expect(deps.split).toHaveBeenCalledWith('/p/Shoes/clip.mp4', '/p/Shoes', 'Segment{index}_{start}-{end}s_{stem}.{ext}')
    expect(vi.mocked(deps.importAsset).mock.calls.map(([path]) => path)).toEqual([
      '/p/Shoes/Segment1.mp4',
      '/p/Shoes/Segment2.mp4',
      '/p/Shoes/Segment3.mp4',
    ])
    expect(log[0]).toBe('loading Splitting video into 15s segments…')
  })

  it.each([
    ['no path', '  ', {}, ['error Asset file not found.']],
    ['no folder', '/v.mp4', { productDir: ' ' }, ['error Invalid product folder. Cannot save segments.']],
    [
      'a failing probe',
      '/v.mp4',
      { probeError: new Error('视频加载失败，请检查格式与路径。') },
      ['loading Splitting video into 15s segments…', `error#7@${splitErrorDurationMs} localized 视频加载失败，请检查格式与路径。`],
    ],
    [
      'a failing command without text',
      '/v.mp4',
      { splitError: new Error('') },
      ['loading Splitting video into 15s segments…', `error#7@${splitErrorDurationMs} Video split failed.`],
    ],
    [
      'some imports failing',
      '/v.mp4',
      { imports: [{ ok: true }, { ok: false, reason: 'bad file' }] },
      [
        'loading Splitting video into 15s segments…',
        'warning#7 Added 2/3 segment(s) to canvas.',
        'error Segment2.mp4: bad file',
      ],
    ],
    [
      'every import failing',
      '/v.mp4',
      { imports: [0, 1, 2].map(() => ({ ok: false, reason: 'gone' }) as const) },
      ['loading Splitting video into 15s segments…', 'error#7 Segment1.mp4: gone'],
    ],
  ] as const)('%s', async (_name, path, options, expected) => {
    const { deps, log } = setup(options)
    await splitVideoToCanvas(path, deps)
    expect(log).toEqual(expected)
  })
})
