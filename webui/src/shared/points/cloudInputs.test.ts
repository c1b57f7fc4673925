import { describe, expect, it } from 'vitest'
import type { JsonObject } from '../ipc/types'
import {
  buildMarketingImageInput,
  buildProductImageInput,
  isRemoteUrl,
  setExtraProductImages,
  setFirstFrameImage,
  setReferenceImages,
  setReferenceMedia,
  setVideoSource,
} from './cloudInputs'

describe('media input setters', () => {
  it.each([
    ['video', ' https://cdn/x.mp4 ', { reference_video_url: 'https://cdn/x.mp4' }],
    ['video', '/v.mp4', { reference_video: '/v.mp4' }],
    ['image', 'HTTP://cdn/a.png', { reference_image_url: 'HTTP://cdn/a.png' }],
    ['image', '/a.png', { reference_image: '/a.png' }],
  ])('puts a %s reference %j under its own key and removes the other', (kind, path, expected) => {
    const input: JsonObject = { reference_video: '/old.mp4', reference_video_url: 'https://old', reference_image: '/o.png', reference_image_url: 'https://o' }
    setReferenceMedia(input, kind, path)
    const keys = kind === 'video' ? ['reference_video', 'reference_video_url'] : ['reference_image', 'reference_image_url']
    expect(Object.fromEntries(keys.filter((k) => k in input).map((k) => [k, input[k]]))).toEqual(expected)
  })

  it('leaves the input alone for an empty reference', () => {
    const input: JsonObject = { reference_image: '/a.png' }
    setReferenceMedia(input, 'image', '  ')
    expect(input).toEqual({ reference_image: '/a.png' })
  })

  it('clears both first-frame keys and both video keys for an empty path', () => {
    const input: JsonObject = { first_frame_image: '/f.png', first_frame_image_url: 'https://f', image: '/v.mp4', video_url: 'https://v' }
    setFirstFrameImage(input, undefined)
    setVideoSource(input, '')
    expect(input).toEqual({})
    setVideoSource(input, 'https://cdn/v.mp4')
    setFirstFrameImage(input, '/f.png')
    expect(input).toEqual({ video_url: 'https://cdn/v.mp4', first_frame_image: '/f.png' })
  })

  it('keeps the first three extra product images and splits them by kind', () => {
    const input: JsonObject = { extra_product_image_urls: ['https://old'] }
    setExtraProductImages(input, ['/1.png', ' ', '/2.png', '/3.png', '/4.png', '/5.png'])
    expect(input).toEqual({ extra_product_images: ['/1.png', '/2.png', '/3.png'] })
  })

  it('keeps the primary first and fills remote references only up to the limit', () => {
    const input: JsonObject = {}
    setReferenceImages(input, 'A', ['B', 'https://cdn/r.png', 'A'], 2)
    expect(input).toEqual({ reference_images: ['A', 'B'], reference_image: 'A' })

    const mixed: JsonObject = { reference_images: ['old'], reference_image: 'old' }
    setReferenceImages(mixed, 'https://cdn/p.png', ['/l.png', 'https://cdn/q.png'], 3)
    expect(mixed).toEqual({
      reference_images: ['/l.png'],
      reference_image: '/l.png',
      reference_image_urls: ['https://cdn/p.png', 'https://cdn/q.png'],
    })
  })

  it.each([[' https://a ', true], ['http://a', true], ['ftp://a', false], ['/https://a', false], [undefined, false]])(
    'tells whether %j is remote',
    (text, remote) => expect(isRemoteUrl(text)).toBe(remote),
  )
})

describe('image input builders', () => {
  it('builds a product image input with defaults and the screen count within 1 to 15', () => {
    expect(
      buildProductImageInput({
        productImagePath: '/p.png',
        outputDir: '/out',
        modelKey: 'm',
        imageKind: 'detail',
        customBaseName: 'cup',
        prompt: '  nice  ',
        referencePath: 'https://cdn/r.png',
        extraProductImagePaths: ['/e.png'],
        detailScreenCount: 22.7,
        detailVerticalStitch: true,
      }),
    ).toEqual({
      image: '/p.png',
      image_text_language: '简体中文',
      platform_id: 'taobao',
      image_ratio: '1:1',
      image_kind: 'detail',
      model_key: 'm',
      prompt: 'nice',
      custom_base_name: 'cup',
      output_dir: '/out',
      reference_image_url: 'https://cdn/r.png',
      extra_product_images: ['/e.png'],
      detail_screen_count: 15,
      detail_vertical_stitch: true,
    })
  })

  it('builds a marketing image input with its own defaults', () => {
    expect(
      buildMarketingImageInput({ productImagePath: '/p.png', outputDir: '0', modelKey: 'm', customBaseName: 'cup', aspectRatio: ' 9:16 ' }),
    ).toEqual({
      image: '/p.png',
      generation_language: '简体中文',
      model_key: 'm',
      aspect_ratio: '9:16',
      generation_prompt: '',
      custom_base_name: 'cup',
      output_dir: '0',
    })
  })
})
