// The product scene task: its checks, texts and input.
import { featureProductTypes } from '../../../../shared/features/vocabulary'
import type { JsonObject } from '../../../../shared/ipc/types'
import { libraryPictureChecks, suffixedPictureStem, type LibraryPictureForm, type LibraryPictureTask } from '../kit/libraryPicture/libraryPicture'

// The scene dialog's texts, named here: their keys are only numbered.
export const texts = {
  configNotLoaded: 'productWorkspace.auto.k61',
  invalidFolder: 'productWorkspace.auto.k39',
  environmentUnchecked: 'productWorkspace.auto.k46',
  notReady: 'productWorkspace.auto.k25',
  createFailed: 'productWorkspace.auto.k11',
  noScene: 'productWorkspace.auto.k97',
  uploadScene: 'productWorkspace.auto.k3',
  sceneSelectFailed: 'productWorkspace.auto.k110',
}

export const productSceneType = featureProductTypes.productSceneImage

export function sceneTaskInput(f: LibraryPictureForm): JsonObject {
  return {
    image: f.picture,
    scene_image: f.chosenPicture.trim(),
    model_key: f.modelKey,
    image_ratio: f.ratio,
    extra_prompt: f.extraPrompt.trim(),
    custom_base_name: suffixedPictureStem(f.picture, f.suffix, f.fallbackStem),
    output_dir: f.productDirPath,
  }
}

export const sceneTask: LibraryPictureTask = {
  productType: productSceneType,
  checks: libraryPictureChecks({
    token: 'productWorkspace.shared.loginRequiredScene',
    definition: texts.configNotLoaded,
    folder: texts.invalidFolder,
    chosen: 'productWorkspace.shared.selectScene',
  }),
  readinessKeys: { failedKey: texts.environmentUnchecked, notReadyKey: texts.notReady },
  suffixKey: 'productWorkspace.shared.sceneImageSuffix',
  captionKey: 'productWorkspace.features.sceneImageShort',
  successKey: 'productWorkspace.shared.sceneTasksCreated',
  failureKey: texts.createFailed,
  inputOf: sceneTaskInput,
}
