import { describe, expect, it, vi } from 'vitest'
import { i18n } from '../../../../shared/i18n/instance'
import { libraryPictureCheckOrder, type LibraryPictureForm, type LibraryPictureSubmitContext } from '../kit/libraryPicture/libraryPicture'
import { modelDisplayTask, modelDisplayTaskInput } from './modelDisplay'
import { firstSubmitProblem } from '../kit/submitSteps'

const ready: LibraryPictureSubmitContext = {
  token: 'tok',
  definitionLoaded: true,
  picture: '/p/shoe.png',
  productDirPath: '/p',
  chosenPicture: '/m/anna.png',
  points: 5,
  balance: 10,
}

describe('model display submit checks', () => {
  it.each([
    [{ token: '', definitionLoaded: false }, 'productWorkspace.auto.k95'],
    [{ definitionLoaded: false, picture: '' }, 'productWorkspace.auto.k62'],
    [{ picture: '', productDirPath: ' ' }, 'productWorkspace.shared.missingBaseImage'],
    [{ productDirPath: '  ', chosenPicture: '' }, 'productWorkspace.auto.k40'],
    [{ chosenPicture: ' ', points: 50 }, 'productWorkspace.shared.selectModelRef'],
    [{ points: 11 }, 'productWorkspace.shared.insufficientPoints'],
    [{ points: 0, balance: 0 }, 'not ready'],
  ] as [Partial<LibraryPictureSubmitContext>, string][])('%j fails with %s', async (change, key) => {
    const readiness = vi.fn(async () => ({ key: 'not ready' }))
    const problem = await firstSubmitProblem(modelDisplayTask.checks, libraryPictureCheckOrder, { ...ready, ...change }, readiness)
    expect(problem?.key).toBe(key)
    expect(readiness).toHaveBeenCalledTimes(key === 'not ready' ? 1 : 0)
  })
})

const form: LibraryPictureForm = {
  picture: 'C:\\p\\shoe.v2.png',
  chosenPicture: '/m/anna.png',
  modelKey: 'm1',
  ratio: '3:4',
  extraPrompt: ' holding it ',
  productDirPath: '/p',
  suffix: '_model display',
  fallbackStem: 'image',
}

describe('model display task input', () => {
  it.each([
    ['', {}],
    ['/b/street.jpg', { extra_product_images: '/b/street.jpg' }],
  ])('with background %j', (background, extra) => {
    expect(modelDisplayTaskInput(form, background)).toEqual({
      image: 'C:\\p\\shoe.v2.png',
      reference_image: '/m/anna.png',
      model_key: 'm1',
      image_ratio: '3:4',
      extra_prompt: 'holding it',
      custom_base_name: 'shoe.v2_model display',
      output_dir: '/p',
      ...extra,
    })
  })

  it.each([
    ['en', '/p/bag.png', 'bag_model display'],
    ['zh-CN', '/p/bag.png', 'bag_模特展示图'],
    ['zh-CN', '/p/a:b?.png', 'a_b__模特展示图'],
    ['en', '/p/', '_model display'],
  ])('names the result in %s after %s', async (locale, picture, stem) => {
    const t = i18n.getFixedT(locale)
    await i18n.loadLanguages(locale)
    const input = modelDisplayTaskInput(
      { ...form, picture, suffix: t(modelDisplayTask.suffixKey), fallbackStem: t('productWorkspace.shared.brushEditImageStemFallback') },
      '',
    )
    expect(input.custom_base_name).toBe(stem)
  })
})
