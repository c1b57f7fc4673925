// The model display task: its checks, texts and input.
import { featureProductTypes } from '../../../../shared/features/vocabulary'
import type { JsonObject } from '../../../../shared/ipc/types'
import { libraryPictureChecks, suffixedPictureStem, type LibraryPictureForm, type LibraryPictureTask } from '../kit/libraryPicture/libraryPicture'

// The model display dialog's texts, named here: their keys are only numbered.
export const texts = {
  loginRequired: 'productWorkspace.auto.k95',
  configNotLoaded: 'productWorkspace.auto.k62',
  invalidFolder: 'productWorkspace.auto.k40',
  environmentUnchecked: 'productWorkspace.auto.k48',
  notReady: 'productWorkspace.auto.k71',
  taskCreated: 'productWorkspace.auto.k29',
  createFailed: 'productWorkspace.auto.k12',
  backgroundSelectFailed: 'productWorkspace.auto.k112',
  uploadModel: 'productWorkspace.auto.k4',
  modelSelectFailed: 'productWorkspace.auto.k114',
}

export const modelDisplayType = featureProductTypes.ecomModelDisplayImage

// `background` is the display background's path, empty for none; it goes in
// as one text, not a list.
export function modelDisplayTaskInput(f: LibraryPictureForm, background: string): JsonObject {
  return {
    image: f.picture,
    reference_image: f.chosenPicture,
    model_key: f.modelKey,
    image_ratio: f.ratio,
    extra_prompt: f.extraPrompt.trim(),
    custom_base_name: suffixedPictureStem(f.picture, f.suffix, f.fallbackStem),
    output_dir: f.productDirPath,
    ...(background ? { extra_product_images: background } : {}),
  }
}

export const modelDisplayTask: Omit<LibraryPictureTask, 'inputOf'> = {
  productType: modelDisplayType,
  checks: libraryPictureChecks({
    token: texts.loginRequired,
    definition: texts.configNotLoaded,
    folder: texts.invalidFolder,
    chosen: 'productWorkspace.shared.selectModelRef',
  }),
  readinessKeys: { failedKey: texts.environmentUnchecked, notReadyKey: texts.notReady },
  suffixKey: 'productWorkspace.shared.modelDisplayFileSuffix',
  captionKey: 'productWorkspace.features.modelDisplayShort',
  successKey: texts.taskCreated,
  failureKey: texts.createFailed,
}
