// The product scene task: its checks, texts and input.
import { featureProductTypes } from '../../../../shared/features/vocabulary'
import type { JsonObject } from '../../../../shared/ipc/types'
import { libraryPictureChecks, suffixedPictureStem, type LibraryPictureForm, type LibraryPictureTask } from '../kit/libraryPicture/libraryPicture'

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
    definition: 'productWorkspace.auto.k61',
    folder: 'productWorkspace.auto.k39',
    chosen: 'productWorkspace.shared.selectScene',
  }),
  readinessKeys: { failedKey: 'productWorkspace.auto.k46', notReadyKey: 'productWorkspace.auto.k25' },
  suffixKey: 'productWorkspace.shared.sceneImageSuffix',
  captionKey: 'productWorkspace.features.sceneImageShort',
  successKey: 'productWorkspace.shared.sceneTasksCreated',
  failureKey: 'productWorkspace.auto.k11',
  inputOf: sceneTaskInput,
}
