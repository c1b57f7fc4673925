// Task inputs that the dialog builds itself: the brush-painted colour and
// product replacement batches (square-padded, one input per colour or
// picture, numbered result names) and the video product replacement (one
// frame strip per video).
import type { Translate } from '../../shared/i18n/instance'
import type { IpcClient } from '../../shared/ipc'
import type { JsonObject, ProductDefinition } from '../../shared/ipc/types'
import { isBrushMaskComplete, parseBrushMaskValue, serializeBrushMaskValue, type BrushMaskValue } from '../../shared/media/brushMaskValue'
import { maxPaletteColors, parseColorPalette } from '../../shared/media/colorPalette'
import { fileNameOf, fileStem, joinPath, parentDirOf, prepareBrushEditAssets } from '../../shared/media/mediaFiles'
import { batchFilesOf, toStringList } from '../../shared/tasks/batchSplit'

export type BrushBatchVariant = 'color' | 'variant'

export const builderMessages = {
  colorBrushMissing: '请导入模特展示原图并涂抹需换色的产品区域。',
  variantBrushMissing: '请导入模特展示原图并涂抹需替换的产品区域。',
  noColor: '请至少添加一个配色。',
  noProductImage: '请至少选择一张产品图片。',
  noVideo: '请先选择视频文件。',
  noReferenceImage: '请选择替换商品主图。',
} as const

const defaultTemplates: Record<BrushBatchVariant, string> = {
  color: '{baseName}_color_{colorSuffix}',
  variant: '{baseName}_variant_replaced',
}

const maxVideoReferenceImages = 4
const videoStripRatio = '9:16'

export interface BuilderDeps {
  client: Pick<IpcClient, 'prepareBrushEditSquareAssets' | 'resolveIncrementalFilePath' | 'buildVideoFrameStripPng'>
  translate: Translate
}

const trimmedText = (value: unknown) => (typeof value === 'string' ? value.trim() : '')

// A brush value may arrive as the field's JSON text or as the object itself.
function readBrushValue(value: unknown): BrushMaskValue | undefined {
  const text = typeof value === 'object' && value !== null && !Array.isArray(value) ? JSON.stringify(value) : value
  const parsed = parseBrushMaskValue(text)
  return isBrushMaskComplete(parsed) ? parsed : undefined
}

function extensionOf(path: string): string {
  const name = fileNameOf(path)
  const dot = name.lastIndexOf('.')
  return dot > 0 && dot < name.length - 1 ? name.slice(dot + 1).toLowerCase() : 'png'
}

const isFolderPath = (outputDir: string) => !['', '0', '1'].includes(outputDir)

// Hands out result stems within one batch: a folder path asks the backend
// for a free file name, the source-folder codes number the stems themselves.
function stemAllocator(outputDir: string, client: BuilderDeps['client']) {
  const reserved = new Set<string>()
  return async (stem: string, sourcePath: string): Promise<string> => {
    if (isFolderPath(outputDir)) {
      const resolved = await client.resolveIncrementalFilePath(joinPath(outputDir, `${stem}.${extensionOf(sourcePath)}`))
      return fileStem(fileNameOf(resolved))
    }
    let chosen = stem
    for (let n = 2; reserved.has(chosen); n += 1) chosen = `${stem}_${n}`
    reserved.add(chosen)
    return chosen
  }
}

const baseNameOf = (path: string) => fileStem(fileNameOf(path)) || 'output'

export async function buildBrushBatchInputs(
  variant: BrushBatchVariant,
  product: ProductDefinition,
  prepared: JsonObject,
  formValues: JsonObject,
  deps: BuilderDeps,
): Promise<JsonObject[]> {
  const brush = readBrushValue(formValues.model_display) ?? readBrushValue(prepared.model_display)
  if (!brush) throw new Error(variant === 'color' ? builderMessages.colorBrushMissing : builderMessages.variantBrushMissing)

  let colors: string[] = []
  let pictures: string[] = []
  if (variant === 'color') {
    colors = parseColorPalette(formValues.color_palette ?? prepared.color_palette, maxPaletteColors)
    if (colors.length === 0) throw new Error(builderMessages.noColor)
  } else {
    const split = batchFilesOf(product, formValues)?.paths ?? []
    pictures = split.length > 0 ? split : toStringList(formValues.product_image)
    if (pictures.length === 0) throw new Error(builderMessages.noProductImage)
  }

  const square = await prepareBrushEditAssets(
    { sourceImagePath: brush.sourceImage, maskPath: brush.maskImage, productDirPath: parentDirOf(brush.sourceImage) },
    deps.client.prepareBrushEditSquareAssets,
  )

  const outputDir = typeof prepared.output_dir === 'string' ? prepared.output_dir : '0'
  const userStem = trimmedText(prepared.custom_base_name)
  const template = trimmedText(product.outputPolicy?.fileNameTemplate) || defaultTemplates[variant]
  const allocate = stemAllocator(outputDir.trim(), deps.client)
  const count = variant === 'color' ? colors.length : pictures.length

  const shared: JsonObject = {
    model_display: serializeBrushMaskValue(brush.sourceImage, brush.maskImage),
    ...(variant === 'color' ? { color_palette: colors } : {}),
    model_key: prepared.model_key,
    output_dir: prepared.output_dir,
    extra_prompt: prepared.extra_prompt ?? '',
    ...square,
    model_display_image: brush.sourceImage,
    model_display_mask: brush.maskImage,
  }

  const inputs: JsonObject[] = []
  for (let index = 0; index < count; index += 1) {
    const color = colors[index]
    const picture = pictures[index]
    const namingSource = variant === 'color' ? brush.sourceImage : picture
    let stem: string
    if (count === 1 && userStem) {
      stem = userStem
    } else {
      let named = template.replace('{baseName}', () => baseNameOf(namingSource))
      if (variant === 'color') named = named.replace('{colorSuffix}', () => color.slice(1).toUpperCase())
      stem = await allocate(named, namingSource)
    }
    const own: JsonObject =
      variant === 'color' ? { target_color: color } : { replacement_image: picture, product_image: picture }
    inputs.push({ ...shared, ...own, custom_base_name: stem })
  }
  if (inputs.length === 0) {
    throw new Error(deps.translate(variant === 'color' ? 'task.dialog.addAtLeastOneColor' : 'task.dialog.selectAtLeastOneImage'))
  }
  return inputs
}

export interface VideoReplaceInputs {
  inputs: JsonObject[]
  stagingFiles: string[]
}

function videoPaths(product: ProductDefinition, prepared: JsonObject, formValues: JsonObject): string[] {
  const split = batchFilesOf(product, formValues)?.paths ?? []
  if (split.length > 0) return split
  const policy = product.batchPolicy
  const key = trimmedText(policy?.sourceField) || trimmedText(policy?.inputField) || 'image'
  return toStringList(prepared[key])
}

function referenceImages(prepared: JsonObject): string[] {
  const list: string[] = []
  const primary = trimmedText(prepared.reference_image)
  if (primary) list.push(primary)
  for (const extra of toStringList(prepared.extra_product_images)) {
    if (list.length >= maxVideoReferenceImages) break
    list.push(extra)
  }
  return list
}

// Strips already built stay on disk when a later one fails; the caller
// removes them all when the create command fails.
export async function buildVideoReplaceInputs(
  product: ProductDefinition,
  prepared: JsonObject,
  formValues: JsonObject,
  deps: BuilderDeps,
): Promise<VideoReplaceInputs> {
  const videos = videoPaths(product, prepared, formValues)
  if (videos.length === 0) throw new Error(builderMessages.noVideo)
  const references = referenceImages(prepared)
  if (references.length === 0) throw new Error(builderMessages.noReferenceImage)

  const outputDirRaw = typeof prepared.output_dir === 'string' ? prepared.output_dir : ''
  const inputs: JsonObject[] = []
  const stagingFiles: string[] = []
  for (const video of videos) {
    const strip = await deps.client.buildVideoFrameStripPng(video, outputDirRaw)
    stagingFiles.push(strip.compositeAbsolutePath)
    inputs.push({
      ...prepared,
      image: strip.compositeAbsolutePath,
      __composite_staging_path: strip.compositeAbsolutePath,
      reference_images: references,
      image_ratio: videoStripRatio,
    })
  }
  if (inputs.length === 0) throw new Error(deps.translate('task.dialog.noValidVideoPath'))
  return { inputs, stagingFiles }
}
