import { describe, expect, it, vi } from 'vitest'
import { featureProductTypes } from '../../shared/features/vocabulary'
import type { JsonObject, ProductDefinition } from '../../shared/ipc/types'
import {
  buildBrushBatchInputs,
  buildVideoReplaceInputs,
  builderMessages,
  type BrushBatchVariant,
  type BuilderDeps,
} from './batchInputBuilders'

const brush = JSON.stringify({ sourceImage: '/work/model/shoe.jpg', maskImage: '/work/model/.tmp/shoe_mask.jpg' })
const squareReply = {
  paddedImagePath: '/work/model/.square/shoe.png',
  paddedMaskPath: '/work/model/.square/shoe_mask.png',
  squarePad: { originalWidth: 600, originalHeight: 800, padX: 100, padY: 0, squareSize: 800, applied: true },
}

function fakeDeps(overrides: Partial<BuilderDeps['client']> = {}) {
  const client = {
    prepareBrushEditSquareAssets: vi.fn(async () => squareReply),
    resolveIncrementalFilePath: vi.fn(async (desired: string) => desired.replace(/(\.\w+)$/, '_1$1')),
    buildVideoFrameStripPng: vi.fn(async (video: string) => ({
      compositeAbsolutePath: `${video}.strip.png`,
      durationSec: 5,
      cellWidth: 100,
      cellHeight: 100,
      gridCols: 3,
    })),
  }
  const deps: BuilderDeps = { client: { ...client, ...overrides }, translate: (key) => `t:${key}` }
  return { client, deps }
}

const product = (productType: string, extra: Partial<ProductDefinition> = {}): ProductDefinition => ({
  productType,
  executionMode: 'cloud',
  form: { fields: [] },
  ...extra,
})

const colorProduct = product(featureProductTypes.batchColorReplace)
const variantProduct = product(featureProductTypes.batchVariantReplace, {
  batchPolicy: { enabled: true, sourceField: 'product_image', inputField: 'product_image', splitMode: 'per_file' },
})

describe('brush batch builders', () => {
  it('writes exactly the documented keys for a colour element', async () => {
    const { deps, client } = fakeDeps()
    const prepared = { model_key: 'm1', output_dir: '0', extra_prompt: 'soft light', custom_base_name: '', unrelated: 'x' }
    const [input] = await buildBrushBatchInputs('color', colorProduct, prepared, { model_display: brush, color_palette: ['#ff0000'] }, deps)
    expect(client.prepareBrushEditSquareAssets).toHaveBeenCalledWith('/work/model/shoe.jpg', '/work/model/.tmp/shoe_mask.jpg', '/work/model')
    expect(input).toEqual({
      model_display: brush,
      color_palette: ['#ff0000'],
      model_key: 'm1',
      output_dir: '0',
      extra_prompt: 'soft light',
      image: squareReply.paddedImagePath,
      reference_image: squareReply.paddedMaskPath,
      source_image: '/work/model/shoe.jpg',
      square_pad: { original_width: 600, original_height: 800, pad_x: 100, pad_y: 0, square_size: 800, applied: true },
      model_display_image: '/work/model/shoe.jpg',
      model_display_mask: '/work/model/.tmp/shoe_mask.jpg',
      target_color: '#ff0000',
      custom_base_name: 'shoe_color_FF0000',
    })
  })

  const stemCases: {
    name: string
    variant: BrushBatchVariant
    prepared: JsonObject
    form: JsonObject
    stems: string[]
    resolved?: string[]
  }[] = [
    {
      name: 'one stem per colour, colour suffix in upper case',
      variant: 'color',
      prepared: { output_dir: '0' },
      form: { model_display: brush, color_palette: ['#ff0000', '#00ff00'] },
      stems: ['shoe_color_FF0000', 'shoe_color_00FF00'],
    },
    {
      name: 'a single colour keeps the custom stem unchanged',
      variant: 'color',
      prepared: { output_dir: '0', custom_base_name: '  spring  ' },
      form: { model_display: brush, color_palette: ['#ff0000'] },
      stems: ['spring'],
    },
    {
      name: 'full-width commas and repeats give each colour once',
      variant: 'color',
      prepared: { output_dir: '1', custom_base_name: 'ignored' },
      form: { model_display: brush, color_palette: 'FF0000，#ff0000, 00ff00' },
      stems: ['shoe_color_FF0000', 'shoe_color_00FF00'],
    },
    {
      name: 'pictures sharing a name are numbered within the batch',
      variant: 'variant',
      prepared: { output_dir: '1' },
      form: { model_display: brush, product_image: ['/a/bag.png', '/b/bag.png', '/c/.hidden'] },
      stems: ['bag_variant_replaced', 'bag_variant_replaced_2', '.hidden_variant_replaced'],
    },
    {
      name: 'a folder path asks the backend for free names',
      variant: 'variant',
      prepared: { output_dir: '/out' },
      form: { model_display: brush, product_image: ['/a/bag.PNG', '/b/cap'] },
      stems: ['bag_variant_replaced_1', 'cap_variant_replaced_1'],
      resolved: ['/out/bag_variant_replaced.png', '/out/cap_variant_replaced.png'],
    },
    {
      name: 'a Windows folder is joined with a backslash',
      variant: 'color',
      prepared: { output_dir: 'D:\\out\\' },
      form: { model_display: brush, color_palette: ['#0000ff', '#ffffff'] },
      stems: ['shoe_color_0000FF_1', 'shoe_color_FFFFFF_1'],
      resolved: ['D:\\out\\shoe_color_0000FF.jpg', 'D:\\out\\shoe_color_FFFFFF.jpg'],
    },
  ]

  it.each(stemCases)('$name', async ({ variant, prepared, form, stems, resolved }) => {
    const { deps, client } = fakeDeps()
    const chosen = variant === 'color' ? colorProduct : product(featureProductTypes.batchVariantReplace)
    const inputs = await buildBrushBatchInputs(variant, chosen, prepared, form, deps)
    expect(inputs.map((input) => input.custom_base_name)).toEqual(stems)
    expect(client.resolveIncrementalFilePath.mock.calls.map(([path]) => path)).toEqual(resolved ?? [])
  })

  it('takes the pictures of the per-file split and the product template', async () => {
    const { deps } = fakeDeps()
    const templated = { ...variantProduct, outputPolicy: { enabled: true, fileNameTemplate: ' {baseName}-$&-new ' } }
    const inputs = await buildBrushBatchInputs('variant', templated, { output_dir: '0' }, {
      model_display: brush,
      product_image: [' /p/one.jpg ', '', '/p/two.jpg'],
    }, deps)
    expect(inputs.map((input) => [input.custom_base_name, input.replacement_image, input.product_image])).toEqual([
      ['one-$&-new', '/p/one.jpg', '/p/one.jpg'],
      ['two-$&-new', '/p/two.jpg', '/p/two.jpg'],
    ])
    expect(inputs[0]).not.toHaveProperty('target_color')
    expect(inputs[0]).not.toHaveProperty('color_palette')
  })

  it.each([
    ['color', { color_palette: ['#ff0000'] }, builderMessages.colorBrushMissing],
    ['variant', { product_image: ['/p.png'] }, builderMessages.variantBrushMissing],
    ['color', { model_display: JSON.stringify({ sourceImage: '/s.png' }), color_palette: ['#ff0000'] }, builderMessages.colorBrushMissing],
    ['color', { model_display: brush, color_palette: ['red', 'zz'] }, builderMessages.noColor],
    ['variant', { model_display: brush, product_image: '  ' }, builderMessages.noProductImage],
  ] as const)('refuses %s input %j', async (variant, form, message) => {
    const { deps, client } = fakeDeps()
    await expect(buildBrushBatchInputs(variant, colorProduct, {}, form, deps)).rejects.toThrow(message)
    expect(client.prepareBrushEditSquareAssets).not.toHaveBeenCalled()
  })

  it('reads the brush value from the prepared input when the form has none', async () => {
    const { deps } = fakeDeps()
    const prepared = { model_display: { sourceImage: '/m/look.png', maskImage: '/m/mask.png' }, output_dir: '0' }
    const [input] = await buildBrushBatchInputs('color', colorProduct, prepared, { color_palette: ['#123456'] }, deps)
    expect(input.custom_base_name).toBe('look_color_123456')
  })

  it('ends with the command text when squaring fails', async () => {
    const { deps } = fakeDeps({ prepareBrushEditSquareAssets: vi.fn(async () => Promise.reject('mask unreadable')) })
    await expect(
      buildBrushBatchInputs('color', colorProduct, {}, { model_display: brush, color_palette: ['#ff0000'] }, deps),
    ).rejects.toBe('mask unreadable')
  })
})

describe('video replacement builder', () => {
  const videoProduct = product(featureProductTypes.videoProductReplacePreAnalysis, {
    batchPolicy: { enabled: true, sourceField: 'videos', inputField: 'image', splitMode: 'per_file' },
  })

  it('builds one strip per video with at most four reference images', async () => {
    const { deps, client } = fakeDeps()
    const prepared = {
      output_dir: '/out',
      reference_image: ' /r/main.png ',
      extra_product_images: ['/r/1.png', ' ', '/r/2.png', '/r/3.png', '/r/4.png'],
      prompt: 'swap',
    }
    const built = await buildVideoReplaceInputs(videoProduct, prepared, { videos: ['/v/a.mp4', '/v/b.mp4'] }, deps)
    expect(client.buildVideoFrameStripPng.mock.calls).toEqual([
      ['/v/a.mp4', '/out'],
      ['/v/b.mp4', '/out'],
    ])
    expect(built.stagingFiles).toEqual(['/v/a.mp4.strip.png', '/v/b.mp4.strip.png'])
    expect(built.inputs[1]).toEqual({
      ...prepared,
      image: '/v/b.mp4.strip.png',
      __composite_staging_path: '/v/b.mp4.strip.png',
      reference_images: ['/r/main.png', '/r/1.png', '/r/2.png', '/r/3.png'],
      image_ratio: '9:16',
    })
  })

  it('falls back to the policy source field of the prepared input', async () => {
    const { deps } = fakeDeps()
    const noSplit = product(featureProductTypes.videoProductReplacePreAnalysis, { batchPolicy: { enabled: false, sourceField: ' clip ' } })
    const built = await buildVideoReplaceInputs(noSplit, { clip: '/v/c.mp4', extra_product_images: ['/r/x.png'] }, {}, deps)
    expect(built.inputs.map((input) => input.image)).toEqual(['/v/c.mp4.strip.png'])
    expect(built.inputs[0].reference_images).toEqual(['/r/x.png'])
  })

  it.each([
    [{ reference_image: '/r.png' }, builderMessages.noVideo],
    [{ image: '/v/a.mp4', reference_image: ' ' }, builderMessages.noReferenceImage],
  ])('refuses %j', async (prepared, message) => {
    const { deps } = fakeDeps()
    await expect(buildVideoReplaceInputs(product(featureProductTypes.videoProductReplacePreAnalysis), prepared, {}, deps)).rejects.toThrow(message)
  })

  it('stops at a failing strip and leaves the earlier ones', async () => {
    const build = vi
      .fn()
      .mockResolvedValueOnce({ compositeAbsolutePath: '/s/1.png', durationSec: 1, cellWidth: 1, cellHeight: 1, gridCols: 1 })
      .mockRejectedValueOnce('逐帧拼合任务执行失败: bad video')
    const { deps } = fakeDeps({ buildVideoFrameStripPng: build })
    await expect(
      buildVideoReplaceInputs(videoProduct, { reference_image: '/r.png' }, { videos: ['/v/a.mp4', '/v/b.mp4', '/v/c.mp4'] }, deps),
    ).rejects.toBe('逐帧拼合任务执行失败: bad video')
    expect(build).toHaveBeenCalledTimes(2)
  })
})
