import { describe, expect, it, vi } from 'vitest'
import { libraryPictureCheckOrder as sceneCheckOrder, type LibraryPictureSubmitContext } from '../kit/libraryPicture/libraryPicture'
import { sceneTask, sceneTaskInput } from './productScene'
import { firstSubmitProblem } from '../kit/submitSteps'

const ready: LibraryPictureSubmitContext = {
  token: 'tok',
  definitionLoaded: true,
  picture: '/p/shoe.png',
  productDirPath: '/p',
  chosenPicture: '/s/beach.png',
  points: 5,
  balance: 10,
}

describe('scene submit checks', () => {
  it.each([
    [{ token: '', definitionLoaded: false }, 'productWorkspace.shared.loginRequiredScene'],
    [{ definitionLoaded: false, picture: '' }, 'productWorkspace.auto.k61'],
    [{ picture: '', productDirPath: ' ' }, 'productWorkspace.shared.missingBaseImage'],
    [{ productDirPath: '  ', chosenPicture: '' }, 'productWorkspace.auto.k39'],
    [{ chosenPicture: ' ', points: 50 }, 'productWorkspace.shared.selectScene'],
    [{ points: 11 }, 'productWorkspace.shared.insufficientPoints'],
    [{ points: 0, balance: 0 }, 'not ready'],
  ] as [Partial<LibraryPictureSubmitContext>, string][])('%j fails with %s', async (change, key) => {
    const readiness = vi.fn(async () => ({ key: 'not ready' }))
    const problem = await firstSubmitProblem(sceneTask.checks, sceneCheckOrder, { ...ready, ...change }, readiness)
    expect(problem?.key).toBe(key)
    // Readiness is asked only after the points passed.
    expect(readiness).toHaveBeenCalledTimes(key === 'not ready' ? 1 : 0)
  })

  it('gives the cost and balance with too few points', async () => {
    const problem = await firstSubmitProblem(sceneTask.checks, sceneCheckOrder, { ...ready, points: 12, balance: 3 }, async () => undefined)
    expect(problem?.params).toEqual({ cost: 12, balance: 3 })
  })
})

describe('scene task input', () => {
  it('holds the pictures, choices and a one-component name', () => {
    expect(
      sceneTaskInput({
        picture: 'C:\\p\\shoe.png',
        chosenPicture: ' /s/beach.png ',
        modelKey: 'm1',
        ratio: '3:4',
        extraPrompt: ' on the sand ',
        productDirPath: '/p',
        suffix: '_scene',
        fallbackStem: 'image',
      }),
    ).toEqual({
      image: 'C:\\p\\shoe.png',
      scene_image: '/s/beach.png',
      model_key: 'm1',
      image_ratio: '3:4',
      extra_prompt: 'on the sand',
      custom_base_name: 'shoe_scene',
      output_dir: '/p',
    })
  })
})
