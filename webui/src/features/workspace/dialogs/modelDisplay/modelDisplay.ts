// The model display task: its checks, texts and input.
import { featureProductTypes } from '../../../../shared/features/vocabulary'
import type { JsonObject } from '../../../../shared/ipc/types'
import { libraryPictureChecks, suffixedPictureStem, type LibraryPictureForm, type LibraryPictureTask } from '../kit/libraryPicture/libraryPicture'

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
    token: 'productWorkspace.auto.k95',
    definition: 'productWorkspace.auto.k62',
    folder: 'productWorkspace.auto.k40',
    chosen: 'productWorkspace.shared.selectModelRef',
  }),
  readinessKeys: { failedKey: 'productWorkspace.auto.k48', notReadyKey: 'productWorkspace.auto.k71' },
  suffixKey: 'productWorkspace.shared.modelDisplayFileSuffix',
  captionKey: 'productWorkspace.features.modelDisplayShort',
  successKey: 'productWorkspace.auto.k29',
  failureKey: 'productWorkspace.auto.k12',
}
