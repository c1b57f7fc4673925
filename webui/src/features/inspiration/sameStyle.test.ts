import { describe, expect, it, vi } from 'vitest'
import type { FormValues } from '../../shared/forms/taskFormState'
import type { InspirationEntry, SameStyleReferenceItem } from './inspirationModel'
import {
  buildImageSetInputs,
  buildSingleSubmission,
  estimatePoints,
  imageSameStyleSpec,
  imageSetOpeningState,
  imageSetProductImages,
  imageSetSubmitProblem,
  singleOpeningValues,
  singleSubmitProblem,
  singleUnits,
  videoSameStyleSpec,
  type SameStyleWorkspaceContext,
} from './sameStyle'
import { imageSameStyleDefinition as imageDef, sameStyleRules as rules, videoSameStyleDefinition as videoDef } from '../../test/inspirationFixtures'

const t = (key: string) => ({ 'inspirationPage.sameStyleFileStem': 'same', 'inspirationPage.inspirationFallback': 'idea', 'inspirationPage.productImageFallback': 'product' })[key] ?? key
const item = (overrides: Partial<SameStyleReferenceItem> = {}): SameStyleReferenceItem => ({
  id: 'i1',
  name: 'Pink mood',
  mediaType: 'image',
  filePath: 'https://cdn/pink.png',
  reusePrompt: ' pink light ',
  ...overrides,
})
const workspace: SameStyleWorkspaceContext = { productImagePath: '/p/shoe.png', outputDir: '/p', onTasksCreated: vi.fn() }

describe('single same-style values', () => {
  it('opens with the form defaults, the reference prompt and the preset on top, without the old reference', () => {
    const values = singleOpeningValues(imageSameStyleSpec, imageDef, item(), '{"image_ratio":"1:1","model_key":"m2","x":" "}', undefined)
    expect(values).toMatchObject({ prompt: 'pink light', image_ratio: '1:1', model_key: 'm2', output_dir: '0', image: [] })
    expect(values).not.toHaveProperty('reference_image')
    expect(values).not.toHaveProperty('x')
  })

  it('clears the reference video and takes the product image and folder in a workspace', () => {
    const values = singleOpeningValues(videoSameStyleSpec, videoDef, item({ reusePrompt: ' ' }), null, workspace)
    expect(values).toMatchObject({ image: ['/p/shoe.png'], output_dir: '/p', prompt: '' })
    expect(values).not.toHaveProperty('reference_video')
  })

  it.each([
    [{ model_key: '', image: ['/a.png'] }, false, { perTask: 10, units: 1, total: 10 }],
    [{ model_key: 'm2', image: ['/a.png', '/b.png', '/c.png'] }, false, { perTask: 25, units: 3, total: 75 }],
    [{ model_key: 'm2', image: ['/a.png', '/b.png'] }, true, { perTask: 25, units: 1, total: 25 }],
  ])('prices %j (workspace %s) as %j', (values, inWorkspace, estimate) => {
    expect(estimatePoints(rules, imageDef, values, singleUnits(imageDef, values, inWorkspace))).toEqual(estimate)
  })
})

describe('single same-style checks', () => {
  const ok: FormValues = { image: ['/a.png'], prompt: 'p', output_dir: '0', generation_language: 'English', model_key: 'm1' }
  const cheap = { perTask: 10, units: 1, total: 10 }
  const context = { token: 'tok', balance: 100 }
  it.each([
    ['no definition', imageSameStyleSpec, null, item(), ok, cheap, context, 'inspirationPage.definitionNotLoaded'],
    ['a video for images', imageSameStyleSpec, imageDef, item({ mediaType: 'video' }), ok, cheap, context, 'inspirationPage.videoNotSupportedForImageSameStyle'],
    ['an image for videos', videoSameStyleSpec, videoDef, item(), ok, cheap, context, 'inspirationPage.videoOnlyForVideoSameStyle'],
    ['no sign-in', imageSameStyleSpec, imageDef, item(), ok, cheap, { ...context, token: '' }, 'inspirationPage.loginRequiredCreate'],
    ['a blank video path', videoSameStyleSpec, videoDef, item({ mediaType: 'video', filePath: ' ' }), ok, cheap, context, 'inspirationPage.invalidReferenceVideoPath'],
    ['an empty prompt', imageSameStyleSpec, imageDef, item(), { ...ok, prompt: ' ' }, cheap, context, 'inspirationPage.fillFieldRequired'],
    ['a blank product image in a workspace', imageSameStyleSpec, imageDef, item(), ok, cheap, { ...context, workspace: { ...workspace, productImagePath: ' ' } }, 'inspirationPage.missingBaseImage'],
    ['a blank folder in a workspace', imageSameStyleSpec, imageDef, item(), ok, cheap, { ...context, workspace: { ...workspace, outputDir: '' } }, 'inspirationPage.invalidProductDir'],
    ['too few points', imageSameStyleSpec, imageDef, item(), ok, { perTask: 10, units: 3, total: 30 }, { ...context, balance: 20 }, 'inspirationPage.pointsInsufficient'],
    ['nothing wrong', imageSameStyleSpec, imageDef, item(), ok, cheap, context, undefined],
  ] as const)('%s', (_, spec, definition, reference, values, estimate, submitContext, key) => {
    expect(singleSubmitProblem(spec, definition, reference, values, estimate, submitContext)?.key).toBe(key)
  })

  it('names the missing field and the price figures', () => {
    expect(singleSubmitProblem(imageSameStyleSpec, imageDef, item(), { ...ok, image: [] }, cheap, context)).toEqual({
      key: 'inspirationPage.fillFieldRequired',
      params: { label: 'Product image' },
    })
    expect(singleSubmitProblem(imageSameStyleSpec, imageDef, item(), ok, { perTask: 10, units: 3, total: 30 }, { token: 't', balance: 0 })).toEqual({
      key: 'inspirationPage.pointsInsufficient',
      params: { total: 30, count: 3, perTask: 10, balance: 0 },
    })
  })

  it('does not ask for fields a workspace fills in', () => {
    const values = { ...ok, image: [], output_dir: '' }
    expect(singleSubmitProblem(imageSameStyleSpec, imageDef, item(), values, cheap, { ...context, workspace })).toBeUndefined()
  })
})

describe('single same-style inputs', () => {
  const values: FormValues = { image: ['/a.png', '/b.png'], prompt: ' soft ', image_ratio: '3:4', output_dir: '', generation_language: 'English', model_key: '', extra: 'x' }

  it('splits the product images into a group, each with the remote reference', () => {
    const submission = buildSingleSubmission(imageSameStyleSpec, imageDef, item(), values, undefined, t)
    expect(submission).toEqual({
      kind: 'group',
      inputs: ['/a.png', '/b.png'].map((image) => ({
        image,
        generation_language: 'English',
        model_key: 'm1',
        image_ratio: '3:4',
        prompt: 'soft',
        custom_base_name: '',
        output_dir: '0',
        reference_image_url: 'https://cdn/pink.png',
      })),
    })
  })

  it('sends one product image as one task with a plain path', () => {
    const submission = buildSingleSubmission(videoSameStyleSpec, videoDef, item({ mediaType: 'video', filePath: '/lib/v.mp4' }), { ...values, image: ['/a.png'] }, undefined, t)
    expect(submission.kind).toBe('single')
    expect(submission.kind === 'single' && submission.input).toMatchObject({ image: '/a.png', reference_video: '/lib/v.mp4' })
  })

  it('uses the product image, folder and a derived file name in a workspace', () => {
    const submission = buildSingleSubmission(imageSameStyleSpec, imageDef, item(), values, workspace, t)
    expect(submission).toEqual({
      kind: 'single',
      input: expect.objectContaining({ image: '/p/shoe.png', output_dir: '/p', custom_base_name: 'shoe_same_Pink mood' }),
    })
  })
})

describe('image-set same style', () => {
  const set: InspirationEntry = {
    id: 's1',
    name: 'Seasons',
    mediaType: 'image_set',
    mediaUrl: 'https://c/1.png@@https://c/2.png@@https://c/3.png',
    presetPrompt: 'spring@@summer',
    presetConfig: '{"image_ratio":"1:1","generation_language":"简体中文"}@@{"image_ratio":"16:9","model_key":"m2"}',
  }

  it('opens with merged settings, every entry selected and the default ratio where a part has none', () => {
    const { values, rows } = imageSetOpeningState(imageDef, set, undefined)
    expect(values).toMatchObject({ generation_language: '简体中文', model_key: 'm2', image_ratio: '3:4' })
    expect(rows.map((row) => [row.index, row.prompt, row.imageRatio, row.selected])).toEqual([
      [1, 'spring', '1:1', true],
      [2, 'summer', '16:9', true],
      [3, '', '3:4', true],
    ])
  })

  it('reports the first selected entry without a prompt, and the one without a ratio', () => {
    const { values, rows } = imageSetOpeningState(imageDef, set, undefined)
    const ready = { ...values, image: ['/a.png'] }
    const estimate = { perTask: 1, units: 3, total: 3 }
    const context = { token: 't', balance: 10 }
    expect(imageSetSubmitProblem(imageDef, ready, rows, estimate, context)).toEqual({ key: 'inspirationPage.entryPromptRequired', params: { index: 3 } })
    const fixed = rows.map((row) => ({ ...row, prompt: 'p', imageRatio: row.index === 2 ? ' ' : row.imageRatio }))
    expect(imageSetSubmitProblem(imageDef, ready, fixed, estimate, context)).toEqual({ key: 'inspirationPage.entryRatioRequired', params: { index: 2 } })
    expect(imageSetSubmitProblem(imageDef, ready, fixed.map((row) => ({ ...row, selected: false })), estimate, context)?.key).toBe(
      'inspirationPage.selectAtLeastOneSetImage',
    )
    expect(imageSetSubmitProblem(imageDef, { ...ready, image: [] }, fixed, estimate, context)?.key).toBe('inspirationPage.fillFieldRequired')
  })

  it('builds one task per product image and selected entry', () => {
    const { values, rows } = imageSetOpeningState(imageDef, set, undefined)
    const chosen = rows.map((row) => ({ ...row, prompt: row.prompt || 'autumn' }))
    const twoImages = { ...values, image: ['/p/a.png', '/p/b.jpg'] }
    const inputs = buildImageSetInputs(imageDef, 'Seasons', twoImages, chosen, undefined, t)
    expect(inputs).toHaveLength(6)
    expect(estimatePoints(rules, imageDef, twoImages, imageSetProductImages(twoImages, undefined).length * 3)).toEqual({ perTask: 25, units: 6, total: 150 })
    expect(inputs[5]).toEqual({
      generation_language: '简体中文',
      model_key: 'm2',
      output_dir: '0',
      image: '/p/b.jpg',
      prompt: 'autumn',
      image_ratio: '3:4',
      custom_base_name: 'b_same_Seasons_3',
      reference_image_url: 'https://c/3.png',
    })
  })

  it('takes the product image and folder from a workspace', () => {
    const { values, rows } = imageSetOpeningState(imageDef, set, workspace)
    const inputs = buildImageSetInputs(imageDef, 'Seasons', { ...values, output_dir: 'ignored' }, rows.slice(0, 1), workspace, t)
    expect(inputs).toEqual([expect.objectContaining({ image: '/p/shoe.png', output_dir: '/p', custom_base_name: 'shoe_same_Seasons_1' })])
  })
})
