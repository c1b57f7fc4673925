// Setters of media input keys: a local path and an http(s) address go under
// different keys, and the other of the pair is removed.
import type { JsonObject } from '../ipc/types'

export const maxExtraProductImages = 3
export const maxReferenceImages = 5

export function isRemoteUrl(text: unknown): boolean {
  return typeof text === 'string' && /^https?:\/\//i.test(text.trim())
}

const trimmed = (path: unknown) => (typeof path === 'string' ? path.trim() : '')

function setPair(input: JsonObject, localKey: string, remoteKey: string, path: string) {
  const [keep, drop] = isRemoteUrl(path) ? [remoteKey, localKey] : [localKey, remoteKey]
  input[keep] = path
  delete input[drop]
}

export function setReferenceMedia(input: JsonObject, kind: string, path: unknown): void {
  const value = trimmed(path)
  if (!value) return
  if (kind === 'video') setPair(input, 'reference_video', 'reference_video_url', value)
  else setPair(input, 'reference_image', 'reference_image_url', value)
}

export function setFirstFrameImage(input: JsonObject, path: unknown): void {
  const value = trimmed(path)
  if (!value) {
    delete input.first_frame_image
    delete input.first_frame_image_url
    return
  }
  setPair(input, 'first_frame_image', 'first_frame_image_url', value)
}

export function setVideoSource(input: JsonObject, path: unknown): void {
  const value = trimmed(path)
  if (!value) {
    delete input.image
    delete input.video_url
    return
  }
  setPair(input, 'image', 'video_url', value)
}

function setList(input: JsonObject, key: string, list: string[]) {
  if (list.length > 0) input[key] = list
  else delete input[key]
}

export function setExtraProductImages(input: JsonObject, paths: unknown[] | undefined, max = maxExtraProductImages): void {
  const kept = (paths ?? []).map(trimmed).filter(Boolean).slice(0, max)
  setList(input, 'extra_product_images', kept.filter((p) => !isRemoteUrl(p)))
  setList(input, 'extra_product_image_urls', kept.filter(isRemoteUrl))
}

export function setReferenceImages(input: JsonObject, primary: unknown, others: unknown[] | undefined, max = maxReferenceImages): void {
  const local: string[] = []
  const remote: string[] = []
  const listFor = (path: string) => (isRemoteUrl(path) ? remote : local)
  const first = trimmed(primary)
  if (first) listFor(first).push(first)
  for (const other of others ?? []) {
    const path = trimmed(other)
    if (path && !listFor(path).includes(path)) listFor(path).push(path)
  }
  const keptLocal = local.slice(0, max)
  const keptRemote = remote.slice(0, Math.max(0, max - keptLocal.length))
  if (keptLocal.length > 0) {
    input.reference_images = keptLocal
    input.reference_image = keptLocal[0]
  } else {
    delete input.reference_images
    delete input.reference_image
  }
  setList(input, 'reference_image_urls', keptRemote)
}

const orDefault = (value: unknown, fallback: string) => trimmed(value) || fallback

export interface ProductImageInputOptions {
  productImagePath: string
  outputDir: string
  platformId?: string
  modelKey: string
  language?: string
  imageRatio?: string
  imageKind: 'main' | 'detail'
  prompt?: string
  customBaseName: string
  referencePath?: string
  extraProductImagePaths?: string[]
  detailScreenCount?: number
  detailMultiScreen?: boolean
  detailVerticalStitch?: boolean
}

export function buildProductImageInput(o: ProductImageInputOptions): JsonObject {
  const input: JsonObject = {
    image: o.productImagePath,
    image_text_language: orDefault(o.language, '简体中文'),
    platform_id: orDefault(o.platformId, 'taobao'),
    image_ratio: orDefault(o.imageRatio, '1:1'),
    image_kind: o.imageKind,
    model_key: o.modelKey,
    prompt: trimmed(o.prompt),
    custom_base_name: o.customBaseName,
    output_dir: o.outputDir,
  }
  setReferenceMedia(input, 'image', o.referencePath ?? '')
  setExtraProductImages(input, o.extraProductImagePaths, maxExtraProductImages)
  const count = o.detailScreenCount
  if (typeof count === 'number' && Number.isFinite(count) && count >= 1) {
    input.detail_screen_count = Math.min(15, Math.max(1, Math.trunc(count)))
  }
  if (o.detailMultiScreen === true) input.detail_multi_screen = true
  if (o.detailVerticalStitch === true) input.detail_vertical_stitch = true
  return input
}

export interface MarketingImageInputOptions {
  productImagePath: string
  outputDir: string
  modelKey: string
  generationLanguage?: string
  aspectRatio?: string
  prompt?: string
  customBaseName: string
  referencePath?: string
  extraProductImagePaths?: string[]
}

export function buildMarketingImageInput(o: MarketingImageInputOptions): JsonObject {
  const input: JsonObject = {
    image: o.productImagePath,
    generation_language: orDefault(o.generationLanguage, '简体中文'),
    model_key: o.modelKey,
    aspect_ratio: orDefault(o.aspectRatio, '3:4'),
    generation_prompt: trimmed(o.prompt),
    custom_base_name: o.customBaseName,
    output_dir: o.outputDir,
  }
  setReferenceMedia(input, 'image', o.referencePath ?? '')
  setExtraProductImages(input, o.extraProductImagePaths, maxExtraProductImages)
  return input
}
