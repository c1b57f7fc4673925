import { describe, expect, it, vi } from 'vitest'
import { hexToRgba, normalizeHexColor, parseColorPalette } from './colorPalette'
import { parseBrushMaskValue, serializeBrushMaskValue } from './brushMaskValue'
import {
  brushStrokeWidth,
  exportBrushMask,
  fileExtensionLabel,
  fileStem,
  formatByteSize,
  isImagePath,
  joinPath,
  mergePaths,
  normalizeExtensions,
  prepareBrushEditAssets,
  tmpDirFor,
  type MaskCanvas,
  type MaskExportDeps,
} from './mediaFiles'

describe('files and sizes', () => {
  it.each([
    [[' .PNG', 'jpg', '', 5], ['png', 'jpg']],
    [['', ' '], undefined],
    ['png', undefined],
  ])('normalises extensions %j to %j', (list, result) => {
    expect(normalizeExtensions(list)).toEqual(result)
  })

  it.each([[undefined, '0 B'], [0, '0 B'], [512, '512 B'], [1536, '1.5 KB'], [10485760, '10.0 MB'], [5 * 1024 ** 4, '5120.0 GB']])(
    'formats %s bytes as %s',
    (bytes, text) => expect(formatByteSize(bytes)).toBe(text),
  )

  it.each([['.env', '-'], ['photo.PNG', 'png'], ['/a/b.', '-'], ['C:\\x\\a.tar.GZ', 'gz'], ['noext', '-']])(
    'shows the extension of %s as %s',
    (path, ext) => expect(fileExtensionLabel(path)).toBe(ext),
  )

  it('recognises image paths and file stems', () => {
    expect(isImagePath(' a.JPEG ')).toBe(true)
    expect(isImagePath('a.tiff')).toBe(false)
    expect(fileStem('.env')).toBe('.env')
    expect(fileStem('a.b.png')).toBe('a.b')
  })

  it.each([
    ['C:\\shots\\', 'C:\\shots\\.tmp'],
    ['/home/u/shots//', '/home/u/shots/.tmp'],
  ])('puts temporary files of %s into %s', (dir, tmp) => {
    expect(tmpDirFor(dir)).toBe(tmp)
  })

  it('joins with the separator the folder uses', () => {
    expect(joinPath('C:\\a\\', '\\b.jpg')).toBe('C:\\a\\b.jpg')
    expect(joinPath('/a/', 'b.jpg')).toBe('/a/b.jpg')
  })

  it('keeps the first 50 of a combined list without duplicates', () => {
    const current = Array.from({ length: 30 }, (_, i) => `/a${i}`)
    const added = ['/a0', ...Array.from({ length: 30 }, (_, i) => `/b${i}`)]
    const { paths, overflow } = mergePaths(current, added, 50)
    expect(overflow).toBe(true)
    expect(paths).toHaveLength(50)
    expect(paths[30]).toBe('/b0')
    expect(mergePaths(['/x'], ['/x', '/y'])).toEqual({ paths: ['/x', '/y'], overflow: false })
  })
})

describe('colours', () => {
  it('reads a palette text with mixed separators and repeats as three colours', () => {
    expect(parseColorPalette('#FF0000, 00ff00，0000ff #ff0000')).toEqual(['#ff0000', '#00ff00', '#0000ff'])
    expect(parseColorPalette(['#abc', 'zzzzzz', '123456'], 1)).toEqual(['#123456'])
  })

  it.each([[' 713CDD ', '#713cdd'], ['#12345', undefined], [5, undefined]])('normalises %j to %j', (value, color) => {
    expect(normalizeHexColor(value)).toBe(color)
  })

  it('writes rgba without blanks and falls back to the brush colour', () => {
    expect(hexToRgba(' #FF8000 ', 0.45)).toBe('rgba(255,128,0,0.45)')
    expect(hexToRgba('nope', 0.2)).toBe('rgba(113,60,221,0.2)')
  })
})

describe('brush mask', () => {
  it('reads and writes the brush-mask text', () => {
    expect(serializeBrushMaskValue('/a.png', '')).toBe('{"sourceImage":"/a.png","maskImage":""}')
    expect(parseBrushMaskValue('{"sourceImage":" /a.png ","maskImage":5}')).toEqual({ sourceImage: '/a.png', maskImage: '' })
    expect(parseBrushMaskValue('{"maskImage":"/m.jpg"}')).toBeUndefined()
    expect(parseBrushMaskValue('[1]')).toBeUndefined()
    expect(parseBrushMaskValue('nope')).toBeUndefined()
  })

  it.each([[0.1, 240, 24], [Number.NaN, 100, 2], [0.001, 100, 1], [0.5, 0, 1]])('strokes of size %s on side %s are %s px wide', (size, side, width) => {
    expect(brushStrokeWidth(size, side)).toBeCloseTo(width)
  })

  function fakeDeps(size?: { width: number; height: number }) {
    const drawn: { points: unknown; width: number; color: string }[] = []
    const canvas = (width: number, height: number): MaskCanvas => ({
      width,
      height,
      fill: vi.fn(),
      polyline: (points, w, color) => drawn.push({ points, width: w, color }),
      toJpeg: async () => new Uint8Array([1, 2]),
    })
    const deps: MaskExportDeps = {
      loadImageSize: async () => size,
      createCanvas: vi.fn(canvas),
      saveBinaryFile: vi.fn(async () => undefined),
      now: () => 1700000000000,
    }
    return { deps, drawn }
  }

  it('writes the mask next to a Windows image in its .tmp folder', async () => {
    const { deps, drawn } = fakeDeps({ width: 400.4, height: 200 })
    const strokes = [
      { points: [{ x: 0, y: 0 }, { x: 1, y: 1 }], size: 0.1 },
      { points: [{ x: 0.5, y: 0.5 }], size: 0.1 },
    ]
    const path = await exportBrushMask('C:\\shots\\a.png', strokes, 'C:\\shots', deps)
    expect(path).toBe('C:\\shots\\.tmp\\a_mask_1700000000000.jpg')
    expect(deps.createCanvas).toHaveBeenCalledWith(400, 200)
    expect(drawn).toEqual([{ points: [{ x: 0, y: 0 }, { x: 400, y: 200 }], width: 20, color: '#ffffff' }])
    expect(deps.saveBinaryFile).toHaveBeenCalledWith(path, [1, 2])
  })

  it('exports nothing without strokes or without a readable image', async () => {
    const stroke = { points: [{ x: 0, y: 0 }, { x: 1, y: 1 }], size: 0.1 }
    expect(await exportBrushMask('/a.png', [], '/', fakeDeps({ width: 1, height: 1 }).deps)).toBeUndefined()
    expect(await exportBrushMask('/a.png', [stroke], '/', fakeDeps(undefined).deps)).toBeUndefined()
    expect(await exportBrushMask('/a.png', [stroke], '/', fakeDeps({ width: 0, height: 5 }).deps)).toBeUndefined()
  })

  it('turns the square assets into brush-edit input keys', async () => {
    const prepare = vi.fn(async () => ({
      paddedImagePath: '/p/img.png',
      paddedMaskPath: '/p/mask.png',
      squarePad: { originalWidth: 30, originalHeight: 20, padX: 0, padY: 5, squareSize: 30, applied: false },
    }))
    expect(await prepareBrushEditAssets({ sourceImagePath: '/s.png', maskPath: '/m.jpg', productDirPath: '/p' }, prepare)).toEqual({
      image: '/p/img.png',
      reference_image: '/p/mask.png',
      source_image: '/s.png',
      square_pad: { original_width: 30, original_height: 20, pad_x: 0, pad_y: 5, square_size: 30, applied: false },
    })
    expect(prepare).toHaveBeenCalledWith('/s.png', '/m.jpg', '/p')
  })
})
