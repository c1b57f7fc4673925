// Places the product into a scene picture from the scene library or an upload.
import { LibraryPictureDialogBody } from '../kit/libraryPicture/LibraryPictureDialogParts'
import type { LibraryPickerTexts } from '../kit/libraryPicture/LibraryPicturePicker'
import { useProductSceneDialog, type ProductSceneDialogProps } from './useProductSceneDialog'
import { texts } from './productScene'

export type { ProductSceneDialogProps } from './useProductSceneDialog'

const sceneTexts: LibraryPickerTexts = {
  search: 'productWorkspace.shared.searchSceneName',
  uploadTooltip: texts.uploadScene,
  loading: 'productWorkspace.shared.loadingScenes',
  empty: 'productWorkspace.shared.noMatchingScenes',
  invalid: 'productWorkspace.shared.invalidSceneImage',
  selectFailed: texts.sceneSelectFailed,
  selected: 'productWorkspace.shared.sceneSelected',
  preview: 'productWorkspace.shared.scenePreview',
}

export function ProductSceneDialog(props: ProductSceneDialogProps) {
  const state = useProductSceneDialog(props)
  return (
    <LibraryPictureDialogBody
      {...props}
      state={state}
      className="product-scene-dialog"
      titleKey="productWorkspace.shared.sceneImageGeneration"
      pickerHeadingKey="productWorkspace.shared.sceneSelect"
      promptPlaceholderKey="productWorkspace.shared.scenePromptPlaceholder"
      pickerTexts={sceneTexts}
    />
  )
}
